#pragma once

#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "tools/demo_forum/DemoForum.h"
#include "tools/demo_forum/DemoOptions.h"
#include "tools/demo_forum/DemoSite.h"

namespace httplib {
class Server;
}

namespace vigilo {

// The demo forum as a program: DemoSite behind cpp-httplib, DemoForum's random
// activity on a clock, the state file, and an end on SIGINT, SIGTERM or SIGHUP.
// Reports go to stdout, failures to stderr.
class DemoServer {
public:
    explicit DemoServer(DemoOptions options);
    ~DemoServer();

    // Serves until a stop signal; the process's exit status: 0 after a stop,
    // 1 when the state file cannot be read, the port cannot be had or the
    // server fails.
    int Run();

private:
    using Clock = DemoForum::Clock;

    void BlockStopSignals();
    // false, with the reason printed, when the state file cannot be read.
    bool OpenForum(Clock::time_point start);
    void SetUpServer();
    // The port listened on, or -1.
    int Bind();
    void PrintAddresses(int port) const;
    void WatchSignals();
    void RunActivity();
    // Called with forumMutex_ held.
    void Save();

    const DemoOptions options_;
    sigset_t stopSignals_;
    std::optional<DemoForum> forum_;
    std::optional<DemoSite> site_;
    std::mutex forumMutex_;  // guards forum_ and site_
    std::unique_ptr<httplib::Server> server_;
    int listenSocket_ = -1;
    std::atomic<bool> stopping_{false};
    std::mutex wakeMutex_;
    std::condition_variable wake_;
};

}  // namespace vigilo
