/*
 * Keeps a process-wide table of mutexes by name and builds each from a flag and an owner id under
 * a short internal lock. Lockers sleep on the condition variable until the flag clears. Unlock
 * clears it and wakes them.
 */
#include "platform/NamedMutex.h"

#include <map>
#include <stdexcept>

#include "platform/MainThreadCalls.h"

namespace vigilo {

std::shared_ptr<NamedMutex> NamedMutex::Open(const std::string& name) {
    // Never destroyed, like every process-wide lock: exit() must not take it
    // away from a thread that may still use it.
    static std::mutex* const registryMutex = new std::mutex;
    static auto* const registry = new std::map<std::string, std::weak_ptr<NamedMutex>>;
    std::lock_guard lock(*registryMutex);
    // A new name gets an empty entry here. The weak pointer lets a mutex die with its last holder;
    // the next Open then fills the same entry afresh.
    std::weak_ptr<NamedMutex>& entry = (*registry)[name];
    std::shared_ptr<NamedMutex> mutex = entry.lock();
    if (!mutex) {
        mutex = std::make_shared<NamedMutex>(name);
        entry = mutex;
    }
    return mutex;
}

void NamedMutex::Lock() {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [this] { return !locked_; });
    locked_ = true;
    owner_ = std::this_thread::get_id();
}

bool NamedMutex::TryLockFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    if (!released_.wait_for(lock, limit, [this] { return !locked_; })) return false;
    locked_ = true;
    owner_ = std::this_thread::get_id();
    return true;
}

void NamedMutex::Unlock() {
    {
        std::lock_guard lock(mutex_);
        if (!locked_ || owner_ != std::this_thread::get_id())
            throw std::logic_error("mutex released by a thread that does not own it");
        locked_ = false;
        owner_ = {};
    }
    released_.notify_all();
}

void WaitForMutexWhileSynchronizing(NamedMutex& mutex) {
    constexpr std::chrono::milliseconds kSlice{10};
    for (;;) {
        // A call queued during a slice waits up to about 10 ms for the next round.
        CheckSynchronize();
        if (mutex.TryLockFor(kSlice)) break;
    }
    mutex.Unlock();
}

}  // namespace vigilo
