/*
 * Runs a function in a forked child that sees one folder read-only, and brings its string back
 * through a pipe. The child must enter its namespace before it mounts anything, and its exit
 * status tells the parent whether that was possible and whether the report was written in full.
 */
#include "tests/support/MountNamespace.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

namespace vigilo::test {

namespace {

bool Put(const char* path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    return static_cast<bool>(out.flush());
}

}  // namespace

bool EnterOwnMountNamespace() {
    // Read before unshare, since afterwards the ids are unmapped until the maps are written.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    // The kernel lets an unprivileged process write gid_map only after setgroups is denied. For
    // uid 1000 the map "0 1000 1" makes that one user appear as 0 inside.
    if (!Put("/proc/self/setgroups", "deny") ||
        !Put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !Put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return false;
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Linux ignores the read-only flag on the first bind, so a remount has to set it.
bool MountReadOnly(const std::string& dir) {
    return ::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

ReadOnlyRun RunWithFolderReadOnly(const std::string& dir,
                                  const std::function<std::string()>& work) {
    constexpr int kUnsupported = 77;
    ReadOnlyRun run;
    int fds[2];
    if (::pipe(fds) != 0) return run;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        if (!EnterOwnMountNamespace() || !MountReadOnly(dir)) ::_exit(kUnsupported);
        const std::string report = work();
        const ssize_t written = ::write(fds[1], report.data(), report.size());
        ::_exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    char buffer[1024];
    // Drained before waitpid: a child with a report larger than the pipe's buffer would otherwise
    // block in write and never exit.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        run.report.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return run;
    run.unsupported = WEXITSTATUS(status) == kUnsupported;
    run.done = WEXITSTATUS(status) == 0;
    return run;
}

}  // namespace vigilo::test
