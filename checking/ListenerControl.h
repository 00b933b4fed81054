#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include <QString>

#include "checking/listener_thread_unit.h"

namespace vigilo {

// Keeps the one listener running for the main window: starts it, starts a new
// one when a synchronous call failed and ended a run early, and stops it at
// close while still serving its synchronous calls.
class ListenerControl {
public:
    static constexpr std::chrono::milliseconds kRestartDelay{5000};

    ListenerControl(WatchState& state, ListenerScreen& screen, NoticeSink& notices,
                    ListenerTiming timing = {},
                    std::chrono::milliseconds restartDelay = kRestartDelay,
                    PassConditions conditions = {});
    ~ListenerControl();
    ListenerControl(const ListenerControl&) = delete;
    ListenerControl& operator=(const ListenerControl&) = delete;

    // Opens the mutex and starts a listener; returns once it holds the mutex.
    void Start();
    // Asks the listener to stop now, without waiting: the request under way
    // is abandoned and no further one is made. Any thread.
    void RequestStop();
    // Asks the listener to stop, waits with no time limit for it to release
    // the mutex while carrying out its synchronous calls, closes the mutex.
    // Afterwards nothing touches the watch list but this thread.
    void StopAndWait();

    bool running() const;
    int restarts() const { return restarts_; }
    // Told on the user-interface thread when a run ended early, with the reason.
    void setOnFailure(std::function<void(const QString&)> callback) {
        onFailure_ = std::move(callback);
    }

    // Not owned: the thread frees itself. Only for looking, never for deleting.
    CListenerThread* listenerThread = nullptr;

private:
    void Launch();
    void RunEndedEarly(const QString& reason);

    // Opened by Start, waited on and closed by StopAndWait.
    std::shared_ptr<NamedMutex> threadMutex_;
    WatchState& state_;
    ListenerScreen& screen_;
    NoticeSink& notices_;
    ListenerTiming timing_;
    std::chrono::milliseconds restartDelay_;
    PassConditions conditions_;
    std::mutex
        controlMutex_;  // control_ is replaced on the main thread, read by RequestStop anywhere
    std::shared_ptr<ThreadControl> control_;
    std::shared_ptr<ListenerControl*> self_;  // lets queued calls see that this is gone
    bool stopping_ = false;
    std::atomic<bool> stopRequested_{false};  // no restart after a failed run
    int restarts_ = 0;
    std::function<void(const QString&)> onFailure_;
};

}  // namespace vigilo
