/*
 * Runs each task on its own thread and joins it later. A worker sets its done flag under mutex_ as
 * its last step; enqueue first joins the flagged ones, shutdown joins them all.
 */
#include "tests/support/ConnectionThreads.h"

#include <utility>

namespace vigilo::test {

ConnectionThreads::~ConnectionThreads() {
    shutdown();
}

void ConnectionThreads::enqueue(std::function<void()> fn) {
    reapFinished();
    auto done = std::make_shared<bool>(false);
    std::lock_guard<std::mutex> lock(mutex_);
    workers_.push_back({std::thread([this, fn = std::move(fn), done] {
                            fn();
                            std::lock_guard<std::mutex> lock(mutex_);
                            *done = true;
                        }),
                        done});
}

void ConnectionThreads::reapFinished() {
    std::list<Worker> finished;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = workers_.begin(); it != workers_.end();) {
            auto next = std::next(it);
            // Splicing moves the node into finished, which is why next is taken beforehand.
            if (*it->done) finished.splice(finished.end(), workers_, it);
            it = next;
        }
    }
    for (Worker& w : finished) w.thread.join();
}

void ConnectionThreads::shutdown() {
    for (;;) {
        std::list<Worker> all;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (workers_.empty()) return;
            all.swap(workers_);
        }
        // Joined without the lock, which the workers need to finish; the loop then picks up any
        // added meanwhile.
        for (Worker& w : all) w.thread.join();
    }
}

}  // namespace vigilo::test
