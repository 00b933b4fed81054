/*
 * Starts a program in its own process group with a chosen environment, directory and output files,
 * then waits for it or kills it. The constructor prepares everything and forks; WaitExit polls for
 * the end and stores the result in status_, which tells the destructor whether there is still a
 * child to kill and reap. Run joins these steps for a whole command: Find, construct, WaitExit,
 * read the output file.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace vigilo::test {

namespace {

// Splits each entry at its first '=', so "A=b=c" gives A and "b=c", then lays the changes over the
// inherited values. An inherited empty value stays.
std::vector<std::string> Environment(const std::map<std::string, std::string>& changes) {
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const auto eq = text.find('=');
        if (eq != std::string::npos) merged[text.substr(0, eq)] = text.substr(eq + 1);
    }
    for (const auto& [name, value] : changes) {
        if (value.empty())
            merged.erase(name);
        else
            merged[name] = value;
    }
    std::vector<std::string> list;
    for (const auto& [name, value] : merged) list.push_back(name + "=" + value);
    return list;
}

// The pointers lead into the strings' own buffers, so texts must outlive them unchanged; execve
// needs the closing null.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ChildProcess::ChildProcess(const Options& options) {
    if (options.argv.empty()) throw std::invalid_argument("ChildProcess: no program");
    // Everything the child needs is made before fork: after it, only
    // async-signal-safe calls until exec.
    std::vector<std::string> argv = options.argv;
    std::vector<std::string> env = Environment(options.environment);
    std::vector<char*> argvPointers = Pointers(argv);
    std::vector<char*> envPointers = Pointers(env);
    const std::string output = options.outputFile.empty() ? "/dev/null" : options.outputFile;
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) throw std::runtime_error("ChildProcess: cannot open " + output);
    // Without an errorFile both streams share one open file and its offset, so their output
    // interleaves instead of overwriting.
    int err = out;
    if (!options.errorFile.empty()) {
        err = ::open(options.errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (err < 0) {
            ::close(out);
            throw std::runtime_error("ChildProcess: cannot open " + options.errorFile);
        }
    }

    pid_ = ::fork();
    // The destructor does not run when the constructor throws, so the descriptors are closed here.
    if (pid_ < 0) {
        ::close(out);
        if (err != out) ::close(err);
        throw std::runtime_error("ChildProcess: fork failed");
    }
    if (pid_ == 0) {
        ::setpgid(0, 0);
        // chdir comes before execve, so a relative argv[0] is resolved in the new directory, while
        // the output paths were opened in the old one.
        if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0) ::_exit(126);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        if (options.passFd >= 0) ::dup2(options.passFd, 3);
        ::execve(argvPointers[0], argvPointers.data(), envPointers.data());
        ::_exit(127);
    }
    ::close(out);
    if (err != out) ::close(err);
}

ChildProcess::~ChildProcess() {
    // A set status_ means the child is already reaped, leaving nothing to kill.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        int status;
        ::waitpid(pid_, &status, 0);
    }
}

bool ChildProcess::Signal(int signal) const {
    return pid_ > 0 && ::kill(pid_, signal) == 0;
}

std::optional<int> ChildProcess::WaitExit(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!status_) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // Exit code 3 gives 3; death by SIGKILL (9) gives 137. Kept in status_ because a child
            // can be reaped only once, so later calls answer from it.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() > end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

std::optional<std::string> ChildProcess::Run(const std::vector<std::string>& argv,
                                             const std::map<std::string, std::string>& environment,
                                             std::chrono::milliseconds limit) {
    TempDir dir;
    Options options;
    options.argv = argv;
    options.argv[0] = Find(argv[0]);
    if (options.argv[0].empty()) return std::nullopt;
    options.environment = environment;
    options.outputFile = dir.file("out");
    // Declared after dir, so after a timeout the child is killed and reaped before dir is
    // destroyed.
    ChildProcess child(options);
    const std::optional<int> status = child.WaitExit(limit);
    // True for an empty status too, so a timeout and a nonzero exit both end here.
    if (status != 0) return std::nullopt;
    return ReadFile(options.outputFile);
}

std::string ChildProcess::Find(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        // For "/usr/bin:/bin" the entries end at 8 and 13; start then becomes 14 and the loop
        // stops. An empty entry leaves the bare name, looked up in the current directory.
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::filesystem::path candidate =
            std::filesystem::path(dirs.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = end + 1;
    }
    return {};
}

}  // namespace vigilo::test
