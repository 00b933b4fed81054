#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vigilo::test {

// A port on 127.0.0.1 that takes every connection and gives no answer:
// CloseAtOnce closes it before reading a byte (a dropping firewall or a
// dead service behind a balancer), HoldSilent keeps it open without a byte
// (a TLS handshake that never completes). The connections are counted.
class DroppingPort {
public:
    enum class Mode { CloseAtOnce, HoldSilent };

    explicit DroppingPort(Mode mode);
    ~DroppingPort();
    DroppingPort(const DroppingPort&) = delete;
    DroppingPort& operator=(const DroppingPort&) = delete;

    // "<scheme>://127.0.0.1:<port>/forums/post_test.php"
    std::string url(const std::string& scheme = "http") const;
    std::size_t accepted() const { return accepted_.load(); }

private:
    void acceptLoop();

    Mode mode_;
    int listener_ = -1;
    int stopPipe_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::atomic<std::size_t> accepted_{0};
    std::vector<int> held_;  // the acceptor's own
    std::thread acceptor_;
};

// A port on 127.0.0.1 whose listen backlog is full and which never accepts:
// a connection to it never completes its handshake (the kernel drops the
// SYN), as behind a firewall that drops packets.
class FullBacklogPort {
public:
    FullBacklogPort();
    ~FullBacklogPort();
    FullBacklogPort(const FullBacklogPort&) = delete;
    FullBacklogPort& operator=(const FullBacklogPort&) = delete;

    std::string url() const;

private:
    int listener_ = -1;
    uint16_t port_ = 0;
    std::vector<int> fillers_;
};

}  // namespace vigilo::test
