#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vigilo::test {

// A program started by a test with an environment and a working directory of
// its own; killed and reaped when the object goes, if still running.
class ChildProcess {
public:
    struct Options {
        std::vector<std::string> argv;
        // Changes to this process's environment; an empty value removes the name.
        std::map<std::string, std::string> environment;
        std::string directory;   // empty: this process's
        std::string outputFile;  // stdout and stderr go here; empty: /dev/null
        std::string errorFile;   // stderr goes here instead, when given
        int passFd = -1;         // handed to the program as its descriptor 3
    };

    explicit ChildProcess(const Options& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool Signal(int signal) const;
    // The exit status once the program has ended (128 + n after signal n);
    // nothing when it still runs after `limit`.
    std::optional<int> WaitExit(std::chrono::milliseconds limit);

    // Runs a program to its end and gives what it wrote on stdout; nothing
    // when it failed or ran longer than `limit`.
    static std::optional<std::string> Run(
        const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
        std::chrono::milliseconds limit = std::chrono::seconds(20));
    // The full path of a program found in PATH, or empty.
    static std::string Find(const std::string& name);

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace vigilo::test
