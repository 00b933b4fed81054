#pragma once

#include <signal.h>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace vigilo {

// Turns SIGTERM, SIGINT and SIGHUP (the terminal that started the program
// went away) into a call on the thread that made this object,
// from its event loop. The signal handler itself only writes the signal's
// number into a pipe. One instance at a time; the former handlers come back
// when it goes. The callback must not destroy this object.
class TerminationSignals {
public:
    explicit TerminationSignals(std::function<void(int signal)> onSignal);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Who is told from now on; a signal that came while nobody was (a null
    // callback) is told to it at once.
    void setCallback(std::function<void(int signal)> onSignal);

    // The program is ending: once this object has gone, the signals are
    // ignored instead of getting their former handlers back, so that a late
    // request cannot kill the end under way.
    void IgnoreFromNowOn();

    // Readable while a signal waits to be told: a thread that blocks in a
    // wait of its own (a request) can watch it and call Drain.
    int descriptor() const { return readEnd_; }
    // Tells the callback of the signals that came, if any; the thread that
    // made this object.
    void Drain();

private:
    // Puts the former handlers back (SIGHUP's only when it was taken), stops
    // the handler's writes and closes the pipe.
    void Release(bool hangUpTaken);

    std::function<void(int)> onSignal_;
    int readEnd_ = -1;
    int writeEnd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    struct sigaction formerTerm_ {};
    struct sigaction formerInt_ {};
    struct sigaction formerHup_ {};
    bool ignoreAtEnd_ = false;
    int untold_ = 0;  // the last signal that came while no callback was set
};

}  // namespace vigilo
