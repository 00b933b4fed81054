/*
 * Opens a batch of loopback TCP connections, sends the same opening bytes on each, then watches
 * how the server treats them. The later calls all judge a socket by one peek that takes nothing
 * out of it, so they can be repeated and mixed freely. The descriptors stay open until the
 * destructor, including those whose server side has ended.
 */
#include "tests/support/HalfOpenConnections.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace vigilo::test {

namespace {

// The server's side is over: it closed (or reset) the connection, or answered.
bool Ended(int socket) {
    char byte;
    // Only "would block" means the server is still silent. Zero (closed), one byte (an answer) and
    // any other error, such as a reset, all count as ended.
    const ssize_t got = ::recv(socket, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
    return !(got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}

}  // namespace

HalfOpenConnections::HalfOpenConnections(int port, std::size_t count, const std::string& start) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    for (std::size_t i = 0; i < count; ++i) {
        const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socket < 0) throw std::runtime_error("HalfOpenConnections: no socket");
        sockets_.push_back(socket);
        if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("HalfOpenConnections: cannot connect to port " +
                                     std::to_string(port));
        // MSG_NOSIGNAL makes a send to a closed connection fail here instead of killing the test
        // process with SIGPIPE.
        if (::send(socket, start.data(), start.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(start.size()))
            throw std::runtime_error("HalfOpenConnections: cannot send");
    }
}

HalfOpenConnections::~HalfOpenConnections() {
    for (int socket : sockets_) ::close(socket);
}

std::size_t HalfOpenConnections::sendMore(const std::string& more) {
    std::size_t sent = 0;
    for (int socket : sockets_)
        if (!Ended(socket) &&
            ::send(socket, more.data(), more.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
                static_cast<ssize_t>(more.size()))
            ++sent;
    return sent;
}

std::size_t HalfOpenConnections::stillWaiting() const {
    std::size_t waiting = 0;
    for (int socket : sockets_) waiting += !Ended(socket);
    return waiting;
}

bool HalfOpenConnections::waitAllClosed(std::chrono::milliseconds limit) const {
    // One deadline covers all sockets, so 100 connections with a limit of 2 s still take about 2
    // s, not 200.
    const auto end = std::chrono::steady_clock::now() + limit;
    for (int socket : sockets_) {
        while (!Ended(socket)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            // Without this check a negative rest would reach poll, which takes it as no time
            // limit.
            if (left.count() <= 0) return false;
            pollfd watch{socket, POLLIN, 0};
            ::poll(&watch, 1, static_cast<int>(left.count()));
        }
    }
    return true;
}

}  // namespace vigilo::test
