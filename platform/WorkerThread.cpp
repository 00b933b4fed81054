#include "platform/WorkerThread.h"

#include <pthread.h>

#include <stdexcept>

#include "platform/MainThreadCalls.h"

namespace vigilo {

bool ThreadControl::Finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

void ThreadControl::WaitFinished() const {
    std::unique_lock lock(mutex_);
    finishedChanged_.wait(lock, [this] { return finished_; });
}

std::exception_ptr ThreadControl::Failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

void ThreadControl::MarkFinished(std::exception_ptr failure) {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
        failure_ = std::move(failure);
    }
    finishedChanged_.notify_all();
}

WorkerThread::WorkerThread(bool createSuspended) {
    // The OS thread is made by Start: a derived object is complete only after
    // its own constructor, so a thread cannot run Execute before that.
    if (!createSuspended)
        throw std::logic_error("construct suspended and call Start when the object is complete");
}

WorkerThread::~WorkerThread() {
    // A thread that frees itself is detached; any other must have been joined.
    if (thread_.joinable()) thread_.detach();
}

void WorkerThread::Start() {
    if (started_) throw std::logic_error("thread already started");
    started_ = true;
    PrepareMainThreadCalls();
    thread_ = std::thread(&WorkerThread::Run, this);
    if (freeOnTerminate_) thread_.detach();
}

void WorkerThread::WaitFor() {
    if (freeOnTerminate_) throw std::logic_error("a free-on-terminate thread cannot be joined");
    if (thread_.joinable()) thread_.join();
}

void WorkerThread::NameCurrentThread(const std::string& name) {
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

void WorkerThread::Synchronize(const std::function<void()>& call) {
    vigilo::Synchronize(call);
}

void WorkerThread::Run(WorkerThread* self) {
    std::exception_ptr failure;
    try {
        self->Execute();
    } catch (...) {
        failure = std::current_exception();
    }
    std::shared_ptr<ThreadControl> control = self->control_;
    if (self->onFinished_) self->onFinished_(failure);
    if (self->freeOnTerminate_) delete self;
    // Last: whoever waits for the end may now let the process go.
    control->MarkFinished(failure);
}

}  // namespace vigilo
