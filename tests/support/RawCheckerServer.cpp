/*
 * Plays an HTTP server on loopback whose replies are functions chosen per topic. The acceptor
 * thread gives each connection a thread running serve, which cuts requests out of the stream,
 * notes their arrival and hands an Exchange to the topic's Behaviour. One mutex guards the maps,
 * the open sockets and the stopping flag, shared with the test's thread. stop() shuts the sockets
 * down to wake blocked threads, then joins them.
 */
#include "tests/support/RawCheckerServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <stdexcept>

namespace vigilo::test {

namespace {

const char* ReasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 302:
            return "Found";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

}  // namespace

bool RawCheckerServer::Exchange::send(std::string_view bytes) {
    while (!bytes.empty()) {
        if (server_.stopping()) return false;
        // The kernel may take only part of the bytes, hence the loop. Without MSG_NOSIGNAL, a peer
        // that has gone would end the whole test process with SIGPIPE.
        const ssize_t n = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent_ += static_cast<std::size_t>(n);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool RawCheckerServer::Exchange::pause(std::chrono::milliseconds time) {
    std::unique_lock lock(server_.mutex_);
    // wait_for returns the predicate's value, so a full pause gives true and a stop gives false; a
    // spurious wake-up does not shorten the pause.
    return !server_.stopped_.wait_for(lock, time, [this] { return server_.stopping_; });
}

RawCheckerServer::RawCheckerServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the kernel picks a free one; getsockname then reads it back for url().
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("RawCheckerServer: cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    // Started last, once the port is known and the members declared after acceptor_, which the
    // loop uses, are constructed.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

RawCheckerServer::~RawCheckerServer() {
    stop();
}

std::string RawCheckerServer::url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/forums/post_test.php";
}

void RawCheckerServer::answer(uint32_t topic, Behaviour behaviour) {
    std::lock_guard lock(mutex_);
    behaviours_[topic] = std::move(behaviour);
}

RawCheckerServer::Behaviour RawCheckerServer::Reply(int status, std::string body,
                                                    std::vector<std::string> headers) {
    // Reply(200, "17") gives "HTTP/1.1 200 OK" with Content-Length 2, which tells the client where
    // the body ends while the connection stays open.
    std::string reply =
        "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) +
        "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    for (const std::string& header : headers) reply += header + "\r\n";
    reply += "\r\n" + body;
    return [reply](Exchange& exchange) { exchange.send(reply); };
}

std::vector<std::chrono::steady_clock::time_point> RawCheckerServer::arrivals(
    uint32_t topic) const {
    std::lock_guard lock(mutex_);
    auto it = arrivals_.find(topic);
    return it == arrivals_.end() ? std::vector<std::chrono::steady_clock::time_point>{}
                                 : it->second;
}

// A reply still being written is not counted yet: serve adds its bytes when the behaviour returns.
std::size_t RawCheckerServer::bytesSentFor(uint32_t topic) const {
    std::lock_guard lock(mutex_);
    auto it = sent_.find(topic);
    return it == sent_.end() ? 0 : it->second;
}

bool RawCheckerServer::stopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

void RawCheckerServer::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        // Set under the same lock as the walk over open_: a socket is either already listed and
        // shut down here, or acceptLoop sees the flag and closes it.
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        for (int socket : open_) ::shutdown(socket, SHUT_RDWR);
    }
    stopped_.notify_all();
    // Joined without the mutex, which the connection threads need in order to finish.
    acceptor_.join();
    // No connection is added once the acceptor has ended.
    for (std::thread& connection : connections_) connection.join();
    ::close(listener_);
}

void RawCheckerServer::acceptLoop() {
    for (;;) {
        const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // shut down by stop()
        }
        std::lock_guard lock(mutex_);
        if (stopping_) {
            ::close(socket);
            return;
        }
        open_.insert(socket);
        connections_.emplace_back([this, socket] { serve(socket); });
    }
}

void RawCheckerServer::serve(int socket) {
    // Bytes read past one request stay here for the next one on the same connection.
    std::string pending;
    for (bool keepAlive = true; keepAlive;) {
        std::size_t end;
        while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
            char buffer[4096];
            const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                keepAlive = false;
                break;
            }
            pending.append(buffer, static_cast<std::size_t>(n));
        }
        if (!keepAlive) break;
        // "GET /forums/post_test.php?post_id=<n>&<key> HTTP/1.1"; a GET has no body.
        const std::string line = pending.substr(0, pending.find("\r\n"));
        pending.erase(0, end + 4);
        // For "GET /forums/post_test.php?post_id=7&how_many HTTP/1.1" these are 33, 35 and 44: the
        // topic is 7 and the key the 8 characters from 36. A line without these marks keeps topic
        // 0 and an empty key.
        const std::size_t eq = line.find('='), amp = line.find('&'), space = line.rfind(' ');
        Exchange exchange(*this, socket);
        if (eq != std::string::npos && amp != std::string::npos && space > amp) {
            std::from_chars(line.data() + eq + 1, line.data() + amp, exchange.topic);
            exchange.key = line.substr(amp + 1, space - amp - 1);
        }
        // Copied under the lock but run outside it: send() and pause() take the same mutex, which
        // is not recursive, and a slow reply must not hold up other connections.
        Behaviour behaviour;
        {
            std::lock_guard lock(mutex_);
            arrivals_[exchange.topic].push_back(std::chrono::steady_clock::now());
            auto it = behaviours_.find(exchange.topic);
            behaviour = it != behaviours_.end() ? it->second : Reply(404, "no such topic");
        }
        behaviour(exchange);
        keepAlive = exchange.keepAlive_;
        std::lock_guard lock(mutex_);
        sent_[exchange.topic] += exchange.sent_;
    }
    // Erased and closed under one lock, so that stop() cannot shut down a descriptor number
    // already reused elsewhere.
    std::lock_guard lock(mutex_);
    open_.erase(socket);
    ::close(socket);
}

}  // namespace vigilo::test
