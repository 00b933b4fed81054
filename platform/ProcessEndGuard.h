#pragma once

#include <functional>

#include <QString>

namespace vigilo {

// While it lives, a message logged through Qt that `isFinalMessage` accepts,
// or any exit() that comes while the program still runs, calls `closeAction`
// once, on the thread concerned, and then ends the process at once with
// status 1: exit handlers must not run while another thread may still wait
// for the main one. Other messages go on to the former handler. One at a
// time; make and destroy it on the main thread.
class ProcessEndGuard {
public:
    ProcessEndGuard(std::function<bool(const QString&)> isFinalMessage,
                    std::function<void()> closeAction);
    ~ProcessEndGuard();
    ProcessEndGuard(const ProcessEndGuard&) = delete;
    ProcessEndGuard& operator=(const ProcessEndGuard&) = delete;

private:
    std::function<bool(const QString&)> isFinal_;
    std::function<void()> close_;
};

}  // namespace vigilo
