/*
 * Runs one self-freeing polling thread at a time. Launch starts it and returns once it holds the
 * named mutex; a failed run reports back through a queued call, and RunEndedEarly launches another
 * after restartDelay_. Closing waits on that same mutex while serving the thread's synchronous
 * calls.
 */
#include "checking/ListenerControl.h"

#include <QTimer>

#include "platform/DescribeException.h"
#include "platform/MainThreadCalls.h"

namespace vigilo {

ListenerControl::ListenerControl(WatchState& state, ListenerScreen& screen, NoticeSink& notices,
                                 ListenerTiming timing, std::chrono::milliseconds restartDelay,
                                 PassConditions conditions)
    : state_(state),
      screen_(screen),
      notices_(notices),
      timing_(timing),
      restartDelay_(restartDelay),
      conditions_(std::move(conditions)),
      self_(std::make_shared<ListenerControl*>(this)) {}

ListenerControl::~ListenerControl() {
    if (!stopping_) StopAndWait();
}

void ListenerControl::Start() {
    threadMutex_ = NamedMutex::Open(kListenerMutexName);
    Launch();
}

void ListenerControl::Launch() {
    auto* thread = new CListenerThread(true, state_, screen_, notices_, timing_, conditions_);
    // Callbacks hold only a weak pointer, so one arriving after this object is destroyed finds it
    // expired and does nothing.
    std::weak_ptr<ListenerControl*> weakSelf = self_;
    thread->setOnFinished([weakSelf](std::exception_ptr failure) {
        if (!failure) return;
        const QString reason = QString::fromLocal8Bit(DescribeException(failure, "unknown error"));
        Queue([weakSelf, reason] {
            if (auto self = weakSelf.lock()) (*self)->RunEndedEarly(reason);
        });
    });
    {
        // Taken before the start: a short run may free the thread object, while the shared control
        // outlives it.
        std::lock_guard lock(controlMutex_);
        control_ = thread->Control();
    }
    listenerThread = thread;
    thread->StartHoldingMutex();
}

void ListenerControl::RunEndedEarly(const QString& reason) {
    // Cleared even when stopping, since the ended thread frees itself.
    listenerThread = nullptr;
    if (stopping_) return;
    if (onFailure_) onFailure_(reason);
    std::weak_ptr<ListenerControl*> weakSelf = self_;
    QTimer::singleShot(restartDelay_, [weakSelf] {
        auto self = weakSelf.lock();
        // Checked when the timer fires, so a stop requested during the delay still cancels the
        // restart.
        if (!self || (*self)->stopping_ || (*self)->stopRequested_.load()) return;
        ListenerControl& control = **self;
        // The failed run has released the mutex; wait until it is fully gone.
        if (control.control_) control.control_->WaitFinished();
        ++control.restarts_;
        control.Launch();
    });
}

bool ListenerControl::running() const {
    return control_ && !control_->Finished();
}

void ListenerControl::RequestStop() {
    stopRequested_.store(true);
    std::shared_ptr<ThreadControl> control;
    {
        // The copy keeps the control alive if Launch replaces control_ meanwhile, and lets
        // Terminate run outside the lock.
        std::lock_guard lock(controlMutex_);
        control = control_;
    }
    if (control) control->Terminate();
}

void ListenerControl::StopAndWait() {
    // Set first, so that a RunEndedEarly still queued neither reports nor restarts.
    stopping_ = true;
    // Null before Start and after an earlier stop, which makes a repeated call harmless.
    if (!threadMutex_) return;
    if (control_) control_->Terminate();
    WaitForMutexWhileSynchronizing(*threadMutex_);
    threadMutex_.reset();
    // After releasing the mutex the thread only frees its own object.
    if (control_) control_->WaitFinished();
    listenerThread = nullptr;
}

}  // namespace vigilo
