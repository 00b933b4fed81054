#pragma once

#include <atomic>
#include <functional>
#include <mutex>

namespace vigilo {

// Lets one thread end another thread's blocking wait at once: a stop must not
// sit out a request to a checker that never answers. The waiting side
// attaches a wake-up for the time it waits; Raise calls it. Once raised it
// stays raised, unless whoever raised it lowers it again (a pause, not a stop).
class AbortSignal {
public:
    void Raise();
    // For a signal that pauses rather than stops: waits begin again.
    void Lower();
    bool Raised() const { return raised_.load(); }

    // Registers the wake-up of the wait about to begin; false (and nothing
    // registered) when the signal is raised already. One wait at a time.
    bool Attach(std::function<void()> wake);
    // After the wait: Raise no longer calls the wake-up.
    void Detach();

private:
    std::atomic<bool> raised_{false};
    std::mutex mutex_;
    std::function<void()> wake_;
};

}  // namespace vigilo
