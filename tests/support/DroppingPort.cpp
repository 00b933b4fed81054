/*
 * Provides loopback ports that accept and say nothing, or that never finish a handshake.
 * DroppingPort runs acceptLoop on its own thread, which waits on both the listener and stopPipe_;
 * the destructor writes to the pipe, joins the thread and only then closes the descriptors.
 * FullBacklogPort needs no thread: its constructor opens connections until one stalls and keeps
 * them all in fillers_.
 */
#include "tests/support/DroppingPort.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <stdexcept>

namespace vigilo::test {

namespace {

// A socket listening on an ephemeral port of 127.0.0.1; its port.
int ListenOnLoopback(int backlog, uint16_t& port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // sin_port is still 0, so bind lets the kernel choose a port, and getsockname reads it back.
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(s, backlog) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (s >= 0) ::close(s);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    return s;
}

// Whether a new connection to the port completes within `limit`.
bool ConnectCompletes(uint16_t port, std::chrono::milliseconds limit, int& socket) {
    socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket < 0) throw std::runtime_error("no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
    // A non-blocking connect becomes writable when it ends either way; SO_ERROR then tells success
    // (0) from failure.
    pollfd p{socket, POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) != 1) return false;
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length);
    return error == 0;
}

}  // namespace

DroppingPort::DroppingPort(Mode mode) : mode_(mode) {
    listener_ = ListenOnLoopback(64, port_);
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::runtime_error("DroppingPort: no pipe");
    // Started last, as the thread uses listener_ and stopPipe_ at once.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

DroppingPort::~DroppingPort() {
    const char byte = 0;
    // Without this byte the thread would stay in poll and the join would hang.
    if (::write(stopPipe_[1], &byte, 1) != 1) std::terminate();
    // held_ has no lock, so it may be touched here only after the join.
    acceptor_.join();
    for (int s : held_) ::close(s);
    ::close(listener_);
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
}

std::string DroppingPort::url(const std::string& scheme) const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + "/forums/post_test.php";
}

void DroppingPort::acceptLoop() {
    for (;;) {
        pollfd p[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) continue;
        // Looked at before the listener, so a stream of new connections cannot delay the stop.
        if (p[1].revents) return;
        const int s = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (s < 0) continue;
        // Counted before the close, so a client that sees the close is already in accepted().
        ++accepted_;
        if (mode_ == Mode::CloseAtOnce)
            ::close(s);
        else
            held_.push_back(s);
    }
}

FullBacklogPort::FullBacklogPort() {
    listener_ = ListenOnLoopback(0, port_);
    // Connections fill the accept queue until one no longer completes.
    for (int i = 0; i < 8; ++i) {
        int s = -1;
        const bool completed = ConnectCompletes(port_, std::chrono::milliseconds(200), s);
        fillers_.push_back(s);
        // The stalled socket is in fillers_ by now, so the destructor closes it as well.
        if (!completed) return;
    }
    throw std::runtime_error("FullBacklogPort: the backlog does not fill");
}

FullBacklogPort::~FullBacklogPort() {
    for (int s : fillers_) ::close(s);
    ::close(listener_);
}

std::string FullBacklogPort::url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/forums/post_test.php";
}

}  // namespace vigilo::test
