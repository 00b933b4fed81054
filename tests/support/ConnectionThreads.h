#pragma once

#include <httplib.h>

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace vigilo::test {

// A task queue for cpp-httplib that gives every connection its own thread.
// Its fixed pool would let a few kept-alive or hung connections starve the rest.
class ConnectionThreads : public httplib::TaskQueue {
public:
    ConnectionThreads() = default;
    ~ConnectionThreads() override;

    void enqueue(std::function<void()> fn) override;
    // Waits for every connection to end.
    void shutdown() override;

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<bool> done;  // written under mutex_
    };

    void reapFinished();

    std::mutex mutex_;
    std::list<Worker> workers_;
};

}  // namespace vigilo::test
