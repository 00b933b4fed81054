#include "platform/AbortSignal.h"

namespace vigilo {

void AbortSignal::Raise() {
    std::lock_guard lock(mutex_);
    raised_.store(true);
    // Called under the lock: Detach cannot return, and the waiter cannot free
    // what the wake-up touches, while it runs.
    if (wake_) wake_();
}

void AbortSignal::Lower() {
    std::lock_guard lock(mutex_);
    raised_.store(false);
}

bool AbortSignal::Attach(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    if (raised_.load()) return false;
    wake_ = std::move(wake);
    return true;
}

void AbortSignal::Detach() {
    std::lock_guard lock(mutex_);
    wake_ = nullptr;
}

}  // namespace vigilo
