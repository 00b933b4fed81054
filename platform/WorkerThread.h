#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/AbortSignal.h"

namespace vigilo {

// What an owner keeps of a worker thread: it stays valid after a
// free-on-terminate thread has deleted itself, so asking such a thread to
// stop can never touch a freed object.
class ThreadControl {
public:
    // Sets the termination flag and raises the abort signal, so that a
    // request under way ends now rather than at its time limit.
    void Terminate() {
        terminated_.store(true);
        abort_->Raise();
    }
    bool Terminated() const { return terminated_.load(); }
    // Raised by Terminate; give it to whatever the thread blocks in.
    const std::shared_ptr<AbortSignal>& abortSignal() const { return abort_; }
    bool Finished() const;
    // Blocks until the run has ended and, with free-on-terminate, the object
    // is gone. Do not call it while the worker may be waiting in Synchronize.
    void WaitFinished() const;
    // The exception that ended the run early, if any.
    std::exception_ptr Failure() const;

private:
    friend class WorkerThread;
    void MarkFinished(std::exception_ptr failure);

    std::atomic<bool> terminated_{false};
    std::shared_ptr<AbortSignal> abort_ = std::make_shared<AbortSignal>();
    mutable std::mutex mutex_;
    mutable std::condition_variable finishedChanged_;
    bool finished_ = false;
    std::exception_ptr failure_;
};

// An operating-system thread with a termination flag, free-on-terminate and
// a synchronous call into the user-interface thread.
class WorkerThread {
public:
    explicit WorkerThread(bool createSuspended);
    virtual ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Starts a thread that was created suspended.
    void Start();
    void Terminate() { control_->Terminate(); }
    bool Terminated() const { return control_->Terminated(); }
    // Set before Start: the object deletes itself when its run has ended.
    void setFreeOnTerminate(bool value) { freeOnTerminate_ = value; }
    bool freeOnTerminate() const { return freeOnTerminate_; }
    // Joins a thread that does not free itself.
    void WaitFor();
    std::shared_ptr<ThreadControl> Control() const { return control_; }

    // Called on the worker thread when the run has ended, before the object
    // is freed: with the exception that ended it early, or null.
    void setOnFinished(std::function<void(std::exception_ptr)> callback) {
        onFinished_ = std::move(callback);
    }

    // Gives the calling thread the name that ps, top -H and gdb show
    // (at most 15 characters).
    static void NameCurrentThread(const std::string& name);

protected:
    virtual void Execute() = 0;
    // Runs `call` on the user-interface thread and waits for it; its
    // exception comes back here.
    static void Synchronize(const std::function<void()>& call);

private:
    static void Run(WorkerThread* self);

    std::shared_ptr<ThreadControl> control_ = std::make_shared<ThreadControl>();
    std::thread thread_;
    bool freeOnTerminate_ = false;
    bool started_ = false;
    std::function<void(std::exception_ptr)> onFinished_;
};

}  // namespace vigilo
