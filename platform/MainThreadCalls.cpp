#include "platform/MainThreadCalls.h"

#include <QCoreApplication>
#include <QDebug>
#include <QObject>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>

#include "platform/DescribeException.h"

namespace vigilo {

namespace {

struct PendingCall {
    std::function<void()> call;
    bool waited = false;  // a Synchronize caller waits for `done`
    bool done = false;
    std::exception_ptr error;
};

// Process-wide and never destroyed: exit() may run static destructors while a
// worker still waits in Synchronize, and destroying a condition variable that
// has a waiter hangs the process.
struct CallQueue {
    std::mutex mutex;
    std::condition_variable done;
    std::deque<std::shared_ptr<PendingCall>> pending;
};
CallQueue& Calls() {
    static CallQueue* const calls = new CallQueue;
    return *calls;
}

// How deep the main thread is inside calls it runs for workers.
std::atomic<int> callsRunning{0};

QCoreApplication& Application() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) throw std::logic_error("a call to the main thread needs a QCoreApplication");
    return *app;
}

}  // namespace

// Lives in the main thread; a queued invocation makes it drain the queue.
// The invocation is made by name so that Qt's own code builds and delivers
// it: nothing of the event crosses threads through our instrumented code,
// and ThreadSanitizer sees the hand-over through the queue's mutex alone.
class MainThreadDispatcher : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void Drain() { CheckSynchronize(); }
};

namespace {

// Made on the main thread, before any worker can use it, and never destroyed:
// it must outlive every worker.
std::atomic<MainThreadDispatcher*> dispatcher{nullptr};

MainThreadDispatcher& TheDispatcher() {
    MainThreadDispatcher* d = dispatcher.load(std::memory_order_acquire);
    if (!d) throw std::logic_error("PrepareMainThreadCalls must run on the main thread first");
    return *d;
}

void Enqueue(const std::shared_ptr<PendingCall>& call) {
    MainThreadDispatcher& dispatcher = TheDispatcher();
    {
        std::lock_guard lock(Calls().mutex);
        Calls().pending.push_back(call);
    }
    QMetaObject::invokeMethod(&dispatcher, "Drain", Qt::QueuedConnection);
}

}  // namespace

void PrepareMainThreadCalls() {
    if (!IsMainThread())
        throw std::logic_error("PrepareMainThreadCalls runs on the main thread only");
    if (!dispatcher.load(std::memory_order_acquire))
        dispatcher.store(new MainThreadDispatcher, std::memory_order_release);
}

bool IsMainThread() {
    return QThread::currentThread() == Application().thread();
}

void Synchronize(const std::function<void()>& call) {
    if (IsMainThread()) {
        call();
        return;
    }
    auto pendingCall = std::make_shared<PendingCall>();
    pendingCall->call = call;
    pendingCall->waited = true;
    Enqueue(pendingCall);
    std::unique_lock lock(Calls().mutex);
    Calls().done.wait(lock, [&] { return pendingCall->done; });
    if (pendingCall->error) std::rethrow_exception(pendingCall->error);
}

void Queue(std::function<void()> call) {
    auto pendingCall = std::make_shared<PendingCall>();
    pendingCall->call = std::move(call);
    Enqueue(pendingCall);
}

std::size_t PendingMainThreadCalls() {
    std::lock_guard lock(Calls().mutex);
    return Calls().pending.size();
}

bool InsideMainThreadCall() {
    return callsRunning.load() > 0;
}

int CheckSynchronize() {
    if (!IsMainThread()) throw std::logic_error("CheckSynchronize runs on the main thread only");
    int ran = 0;
    for (;;) {
        std::shared_ptr<PendingCall> next;
        {
            std::lock_guard lock(Calls().mutex);
            if (Calls().pending.empty()) break;
            next = std::move(Calls().pending.front());
            Calls().pending.pop_front();
        }
        std::exception_ptr error;
        ++callsRunning;
        try {
            next->call();
        } catch (...) {
            error = std::current_exception();
        }
        --callsRunning;
        ++ran;
        if (!next->waited) {
            // Nobody waits to take a queued call's failure over, and it must not
            // unwind through the event loop: report it here and go on.
            if (error)
                qCritical("a queued call failed: %s",
                          DescribeException(error, "unknown error").c_str());
            continue;
        }
        {
            std::lock_guard lock(Calls().mutex);
            next->error = error;
            next->done = true;
        }
        Calls().done.notify_all();
    }
    return ran;
}

}  // namespace vigilo

#include "MainThreadCalls.moc"
