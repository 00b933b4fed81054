#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vigilo {

// A mutex found by its name, shared by everything in this process that opens
// the same name. Like a kernel mutex it is owned by the thread that locked it.
class NamedMutex {
public:
    // Creates the mutex on the first open of a name; later opens share it.
    static std::shared_ptr<NamedMutex> Open(const std::string& name);

    void Lock();
    bool TryLockFor(std::chrono::milliseconds limit);
    // Only the owning thread may release it.
    void Unlock();
    const std::string& name() const { return name_; }

    explicit NamedMutex(std::string name) : name_(std::move(name)) {}

private:
    // Built on a plain mutex and a condition variable rather than
    // std::timed_mutex, whose timed lock ThreadSanitizer cannot follow.
    std::string name_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool locked_ = false;
    std::thread::id owner_;
};

// Waits with no time limit until the mutex is free, carrying out the
// synchronous calls of worker threads meanwhile, so that a worker inside such
// a call can finish. Main thread only. The mutex is free again on return.
void WaitForMutexWhileSynchronizing(NamedMutex& mutex);

}  // namespace vigilo
