#pragma once

#include <cstddef>
#include <functional>

namespace vigilo {

// Calls from a worker thread into the user-interface (Qt main) thread.
// The hand-over goes through our own queue under a std::mutex, so the
// ordering is visible to ThreadSanitizer; Qt's event loop only wakes the
// main thread up.

// Makes the main thread ready to take calls; on the main thread, before the
// first worker starts (WorkerThread::Start does it).
void PrepareMainThreadCalls();

// Runs `call` on the main thread and waits until it has returned; an
// exception thrown by it is rethrown in the calling thread. On the main
// thread itself the call runs at once. Needs a QCoreApplication.
void Synchronize(const std::function<void()>& call);

// Runs `call` on the main thread later, without waiting.
void Queue(std::function<void()> call);

// Runs every call waiting now (main thread only): the event loop does this on
// its own, and a main thread that waits for a worker calls it in its loop.
// Returns the number of calls run.
int CheckSynchronize();

// How many calls wait for the main thread now.
std::size_t PendingMainThreadCalls();

bool IsMainThread();

// Whether the main thread is running a worker's call now: the worker waits
// for it, so nothing may wait for that worker until the call has returned.
bool InsideMainThreadCall();

}  // namespace vigilo
