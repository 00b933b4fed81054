#include "platform/OpenInBrowser.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <climits>

#include <string>
#include <vector>

#include <QByteArray>

#include "platform/SessionBusAddress.h"

namespace vigilo {

namespace {

// In the child of a fork of a threaded program: async-signal-safe calls only.
[[noreturn]] void ExecOpener(char* const argv[], char* const envp[], int report) {
    // Nothing of ours but the standard streams: no connection, lock or
    // socket of this process reaches the browser. report stays open (it is
    // close-on-exec) to carry an exec failure back.
    if (report > 3) ::close_range(3, static_cast<unsigned>(report) - 1, 0);
    ::close_range(static_cast<unsigned>(report) + 1, ~0U, 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::execvpe(argv[0], argv, envp);
    const int error = errno;
    [[maybe_unused]] const ssize_t written = ::write(report, &error, sizeof error);
    ::_exit(127);
}

}  // namespace

bool OpenInBrowser(const QString& url) {
    // Everything the child needs is made before the fork.
    QByteArray program("xdg-open");
    QByteArray address = url.toLocal8Bit();
    char* const argv[] = {program.data(), address.data(), nullptr};
    // Our environment, less the address that only stands for "no session
    // bus": the browser finds its own way to a bus.
    std::string noBus = "DBUS_SESSION_BUS_ADDRESS=";
    noBus += kNoSessionBusAddress;
    std::vector<char*> envp;
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (noBus != *entry) envp.push_back(*entry);
    envp.push_back(nullptr);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return false;
    // Two forks: the middle child ends at once and is reaped here, so the
    // opener, orphaned, belongs to init and never lingers as our zombie.
    const pid_t middle = ::fork();
    if (middle == 0) {
        ::close(report[0]);
        ::setsid();  // out of our session: a terminal's signals to us spare the browser
        const pid_t opener = ::fork();
        if (opener == 0) ExecOpener(argv, envp.data(), report[1]);
        ::_exit(opener < 0 ? 1 : 0);
    }
    ::close(report[1]);
    bool started = false;
    if (middle > 0) {
        int status = 0;
        pid_t reaped;
        do reaped = ::waitpid(middle, &status, 0);
        while (reaped < 0 && errno == EINTR);
        // The pipe closes at the exec; an errno arrives when it failed.
        int error = 0;
        ssize_t n;
        do n = ::read(report[0], &error, sizeof error);
        while (n < 0 && errno == EINTR);
        started = reaped == middle && WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == 0;
    }
    ::close(report[0]);
    return started;
}

}  // namespace vigilo
