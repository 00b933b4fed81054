/*
 * Starts a program with posix_spawnp, collects its output in a file and follows it to its end.
 * reap() alone calls waitpid and stores the result in status_; running(), waitExit(), signal() and
 * the destructor all go by that field, so a pid is not signalled once it has been reaped and may
 * belong to another process. waitForLine() rereads the file instead of a pipe, so unread output
 * does not block the program. No lock guards status_, so one object belongs to one thread.
 */
#include "tests/tools/TestProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/Files.h"

extern char** environ;

namespace vigilo::test {

TestProcess::TestProcess(const std::vector<std::string>& argv, const std::string& outputFile)
    : outputFile_(outputFile) {
    if (argv.empty()) throw std::invalid_argument("TestProcess: no program");
    std::vector<char*> args;
    // The pointers borrow from argv's strings, which outlive the spawn call.
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    // This must follow the opening of descriptor 1: stderr then shares its file offset, and the
    // two streams do not overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The program starts with default signal handling and nothing blocked,
    // whatever this process inherited.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    const int error = posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        pid_ = -1;
        throw std::runtime_error("TestProcess: cannot start " + argv[0]);
    }
}

TestProcess::~TestProcess() {
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        // Without WNOHANG this waits until the killed child is collected, leaving no zombie.
        reap(0);
    }
}

std::string TestProcess::output() const {
    return test::ReadFile(outputFile_).value_or("");
}

std::optional<std::string> TestProcess::waitForLine(const std::string& prefix,
                                                    std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
        std::istringstream lines(output());
        // getline reaches the end of the input only on a line without its newline, so a
        // half-written "port 80" is not returned before "port 8080" is complete.
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(prefix, 0) == 0 && !lines.eof()) return line;
        if (!running() || std::chrono::steady_clock::now() > end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool TestProcess::signal(int number) const {
    return pid_ > 0 && !status_ && ::kill(pid_, number) == 0;
}

bool TestProcess::reap(int options) {
    if (status_) return true;
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, options);
    if (done != pid_) return false;
    // exit(3) gives 3 and SIGKILL gives 128 + 9 = 137, the same as a program that exits with 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

bool TestProcess::running() {
    return !reap(WNOHANG);
}

std::optional<int> TestProcess::waitExit(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The child is checked before the clock, so even a limit of 0 notices one that has already
    // ended.
    while (!reap(WNOHANG)) {
        if (std::chrono::steady_clock::now() > end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
}

std::optional<int> TestProcess::Run(const std::vector<std::string>& argv,
                                    const std::string& outputFile,
                                    std::chrono::milliseconds limit) {
    try {
        TestProcess process(argv, outputFile);
        return process.waitExit(limit);
    } catch (const std::runtime_error&) {
        // Only a failed start lands here; an empty argv throws invalid_argument, a logic_error,
        // which reaches the caller.
        return std::nullopt;
    }
}

std::string TestProcess::Find(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        // An empty PATH entry means the current directory: "/usr/bin::/bin" tries "./name" second.
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        struct stat info {};
        // Directories can pass the X_OK test too, so the regular file check is needed.
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

}  // namespace vigilo::test
