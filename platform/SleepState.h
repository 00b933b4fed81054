#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/AbortSignal.h"

namespace vigilo {

// Whether the machine is about to sleep or has just woken, as the desktop
// tells it, for the thread that polls. Any thread.
class SleepState {
public:
    // The machine goes to sleep: the request under way is given up (through
    // interrupt()) and no pass starts until EndSleep.
    void BeginSleep();
    // The machine is back: requests go out again and, if it was asleep, the
    // wakes count grows.
    void EndSleep();

    bool asleep() const { return asleep_.load(); }
    // How many wake-ups so far: a poller that saw another number last time
    // knows the machine slept in between.
    uint64_t wakes() const { return wakes_.load(); }
    // Raised from BeginSleep to EndSleep; give it to the HTTP client.
    const std::shared_ptr<AbortSignal>& interrupt() const { return interrupt_; }

private:
    std::mutex change_;  // BeginSleep and EndSleep, each whole
    std::atomic<bool> asleep_{false};
    std::atomic<uint64_t> wakes_{0};
    std::shared_ptr<AbortSignal> interrupt_ = std::make_shared<AbortSignal>();
};

}  // namespace vigilo
