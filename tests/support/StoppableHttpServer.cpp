#include "tests/support/StoppableHttpServer.h"

#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/ConnectionStream.h"
#include "tests/support/ConnectionThreads.h"

namespace vigilo::test {

namespace {
constexpr std::chrono::milliseconds kIoTimeout{5000};
constexpr std::chrono::milliseconds kIdleTimeout{60000};
}  // namespace

StoppableHttpServer::StoppableHttpServer() {
    new_task_queue = [] { return new ConnectionThreads; };
    // Without it a reply's head and body can wait for a delayed ACK.
    set_tcp_nodelay(true);
}

void StoppableHttpServer::stopNow() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        // The sockets stay open until their threads have left them, so a
        // descriptor here is never one reused for something else.
        for (int sock : open_) ::shutdown(sock, SHUT_RDWR);
    }
    stop();
}

std::size_t StoppableHttpServer::connections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return accepted_;
}

bool StoppableHttpServer::stopping() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopping_;
}

bool StoppableHttpServer::process_and_close_socket(int sock) {
    bool serve;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++accepted_;
        serve = !stopping_;
        if (serve) open_.insert(sock);
    }
    bool ok = false;
    if (serve) {
        ConnectionStream stream(sock, kIoTimeout);
        while (stream.waitForRequest(kIdleTimeout)) {
            bool closed = false;
            ok = process_request(stream, stopping(), closed, nullptr);
            if (!ok || closed) break;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        open_.erase(sock);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

}  // namespace vigilo::test
