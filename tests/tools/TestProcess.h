#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vigilo::test {

// A program a test starts, with stdout and stderr going to one file; killed
// and reaped when the object goes, if it still runs.
class TestProcess {
public:
    // argv[0] is a path or a name looked up in PATH.
    TestProcess(const std::vector<std::string>& argv, const std::string& outputFile);
    ~TestProcess();
    TestProcess(const TestProcess&) = delete;
    TestProcess& operator=(const TestProcess&) = delete;

    pid_t pid() const { return pid_; }
    const std::string& outputFile() const { return outputFile_; }
    // Everything the program has written so far.
    std::string output() const;
    // The first output line that starts with `prefix`, once it has come;
    // nullopt when the program ended or `limit` ran out first.
    std::optional<std::string> waitForLine(const std::string& prefix,
                                           std::chrono::milliseconds limit);

    bool signal(int number) const;
    bool running();
    // The exit status (128 + n after signal n); nullopt while it still runs after `limit`.
    std::optional<int> waitExit(std::chrono::milliseconds limit);

    // Runs a program to its end; its exit status, or nullopt when it could
    // not start or ran longer than `limit` (it is killed then).
    static std::optional<int> Run(const std::vector<std::string>& argv,
                                  const std::string& outputFile,
                                  std::chrono::milliseconds limit = std::chrono::seconds(20));
    // The full path of a program in PATH, or empty.
    static std::string Find(const std::string& name);

private:
    bool reap(int options);

    pid_t pid_ = -1;
    std::string outputFile_;
    std::optional<int> status_;
};

}  // namespace vigilo::test
