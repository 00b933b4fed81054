#include "platform/TerminationSignals.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace vigilo {

namespace {

// The pipe's write end as the handler sees it; a lock-free atomic is safe to
// read inside a signal handler.
std::atomic<int> handlerPipe{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnTerminationSignal(int signal) {
    const int savedErrno = errno;
    const int fd = handlerPipe.load();
    if (fd >= 0) {
        const unsigned char number = static_cast<unsigned char>(signal);
        // A full pipe already holds a pending request; losing this byte is fine.
        [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
    }
    errno = savedErrno;
}

// Whether the process was started with the signal ignored (nohup, a
// background job): read once, before this code changed anything.
bool IgnoredAtStart(int signal) {
    static const auto ignored = [] {
        struct sigaction current {};
        auto at = [&](int s) {
            return ::sigaction(s, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
        };
        return std::pair<bool, bool>{at(SIGINT), at(SIGHUP)};
    }();
    return signal == SIGINT ? ignored.first : signal == SIGHUP ? ignored.second : false;
}

// keepIgnored: a signal the starter chose to ignore stays ignored.
void Install(int signal, struct sigaction& former, bool keepIgnored = false) {
    if (keepIgnored && IgnoredAtStart(signal)) {
        ::sigaction(signal, nullptr, &former);
        return;
    }
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(signal, &action, &former) != 0)
        throw std::runtime_error(std::string("sigaction: ") + std::strerror(errno));
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> onSignal)
    : onSignal_(std::move(onSignal)) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    readEnd_ = fds[0];
    writeEnd_ = fds[1];
    int expected = -1;
    if (!handlerPipe.compare_exchange_strong(expected, writeEnd_)) {
        ::close(readEnd_);
        ::close(writeEnd_);
        throw std::logic_error("termination signals are already being watched");
    }
    notifier_ = std::make_unique<QSocketNotifier>(readEnd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { Drain(); });
    try {
        Install(SIGTERM, formerTerm_);
        Install(SIGINT, formerInt_, true);
        Install(SIGHUP, formerHup_, true);
    } catch (...) {
        // SIGHUP is taken last: when taking one failed, it was not taken.
        Release(false);
        throw;
    }
}

void TerminationSignals::IgnoreFromNowOn() {
    ignoreAtEnd_ = true;
}

TerminationSignals::~TerminationSignals() {
    if (ignoreAtEnd_) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        formerTerm_ = formerInt_ = formerHup_ = ignore;
    }
    Release(true);
}

void TerminationSignals::Release(bool hangUpTaken) {
    ::sigaction(SIGTERM, &formerTerm_, nullptr);
    ::sigaction(SIGINT, &formerInt_, nullptr);
    if (hangUpTaken) ::sigaction(SIGHUP, &formerHup_, nullptr);
    handlerPipe.store(-1);
    notifier_.reset();
    ::close(readEnd_);
    ::close(writeEnd_);
}

void TerminationSignals::Drain() {
    // Signals that came together make one request: the last one is told.
    int last = 0;
    unsigned char numbers[16];
    for (;;) {
        const ssize_t got = ::read(readEnd_, numbers, sizeof numbers);
        if (got <= 0) break;
        last = numbers[got - 1];
    }
    if (last == 0) return;
    if (onSignal_)
        onSignal_(last);
    else
        untold_ = last;
}

void TerminationSignals::setCallback(std::function<void(int)> onSignal) {
    onSignal_ = std::move(onSignal);
    Drain();
    if (untold_ != 0 && onSignal_) onSignal_(std::exchange(untold_, 0));
}

}  // namespace vigilo
