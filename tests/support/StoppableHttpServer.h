#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <mutex>
#include <set>

namespace vigilo::test {

// A cpp-httplib server whose kept-alive connections end at once when it stops,
// instead of idling out, so that tests end quickly whoever closes first.
// Keep-alive has no request limit: one client keeps one connection.
class StoppableHttpServer : public httplib::Server {
public:
    StoppableHttpServer();

    // Shuts every open connection down, refuses new ones and stops listening.
    void stopNow();
    // Connections accepted so far.
    std::size_t connections() const;

private:
    bool process_and_close_socket(int sock) override;
    bool stopping() const;

    mutable std::mutex mutex_;
    std::set<int> open_;
    bool stopping_ = false;
    std::size_t accepted_ = 0;
};

}  // namespace vigilo::test
