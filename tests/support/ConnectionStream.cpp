/*
 * Serves cpp-httplib's reads and writes on one socket, waiting in poll with a timeout before it
 * receives or sends. read refills buffer_ from the socket only when it has been used up to
 * offset_, and waitForRequest and is_readable look for leftover bytes there before they wait. The
 * socket is not closed here; that is left to whoever passed it in.
 */
#include "tests/support/ConnectionStream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vigilo::test {

namespace {

// An address of another family gives an empty ip and leaves port as it was.
void AddressOf(const sockaddr_storage& address, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    ip = text;
}

}  // namespace

ConnectionStream::ConnectionStream(int socket, std::chrono::milliseconds ioTimeout)
    : socket_(socket), ioTimeout_(ioTimeout) {}

bool ConnectionStream::poll(short events, std::chrono::milliseconds timeout) const {
    pollfd p{socket_, events, 0};
    for (;;) {
        const int n = ::poll(&p, 1, static_cast<int>(timeout.count()));
        // Hang-ups and errors count as ready too, so the read or write that follows meets them.
        if (n >= 0) return n > 0;
        // After a signal the wait starts again with the full timeout.
        if (errno != EINTR) return false;
    }
}

bool ConnectionStream::waitForRequest(std::chrono::milliseconds idle) {
    return offset_ < buffer_.size() || poll(POLLIN, idle);
}

bool ConnectionStream::is_readable() const {
    return offset_ < buffer_.size() || poll(POLLIN, ioTimeout_);
}

bool ConnectionStream::is_writable() const {
    return poll(POLLOUT, ioTimeout_);
}

ssize_t ConnectionStream::read(char* ptr, size_t size) {
    // Gives at most what is buffered: after a recv of 300 bytes, a call for 200 gets 200 and the
    // next gets 100 without touching the socket.
    if (offset_ == buffer_.size()) {
        if (!poll(POLLIN, ioTimeout_)) return -1;
        buffer_.resize(4096);
        ssize_t n;
        do {
            n = ::recv(socket_, buffer_.data(), buffer_.size(), 0);
        } while (n < 0 && errno == EINTR);
        // A close or an error empties the buffer, so offset_ equals its size again and the next
        // call goes back to the socket.
        buffer_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        offset_ = 0;
        if (n <= 0) return n;
    }
    const std::size_t n = std::min(size, buffer_.size() - offset_);
    std::memcpy(ptr, buffer_.data() + offset_, n);
    offset_ += n;
    return static_cast<ssize_t>(n);
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
    // cpp-httplib writes a response head in one call and does not check for a
    // short count, so everything goes out before returning.
    std::size_t sent = 0;
    while (sent < size) {
        // The timeout applies to each wait, so a slow peer that keeps reading may take longer in
        // total.
        if (!is_writable()) return -1;
        const ssize_t n = ::send(socket_, ptr + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        sent += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(sent);
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        AddressOf(address, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        AddressOf(address, ip, port);
}

}  // namespace vigilo::test
