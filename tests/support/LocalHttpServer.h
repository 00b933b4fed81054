#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/RecordedRequest.h"

namespace vigilo::test {

class StoppableHttpServer;

// A scriptable HTTP server on 127.0.0.1 at an ephemeral port, listening from
// construction until destruction. It records every request and answers it
// with the handler of its path, else the catch-all handler, else 404.
//
//   LocalHttpServer srv;
//   srv.setHandler([](const auto&) { return LocalHttpServer::Reply{200, "17"}; });
//   http.Get(srv.url("/forums/post_test.php?post_id=1&how_many"));
//   srv.requests()[0].target;  // "/forums/post_test.php?post_id=1&how_many"
class LocalHttpServer {
public:
    using Request = RecordedRequest;

    struct Reply {
        Reply() = default;
        Reply(int status, std::string body,
              std::vector<std::pair<std::string, std::string>> headers = {})
            : status(status), body(std::move(body)), headers(std::move(headers)) {}

        int status = 200;
        std::string body;
        // Extra headers, e.g. {"Location", "..."}; a Content-Type here replaces text/plain.
        std::vector<std::pair<std::string, std::string>> headers;
        // Answer only after this long (or when the server stops).
        std::chrono::milliseconds delay{0};
        // Never answer: the request is held until the server stops.
        bool hang = false;

        static Reply Hang() {
            Reply reply;
            reply.hang = true;
            return reply;
        }
    };

    // Called on a server thread, one call per request, possibly several at once.
    using Handler = std::function<Reply(const Request&)>;

    LocalHttpServer();
    // Stops: held and delayed answers end, open connections are closed.
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    // For every path that has no handler of its own.
    void setHandler(Handler handler);
    // For one path, compared with the target up to its '?', e.g. "/forums/post_test.php".
    void setHandler(std::string path, Handler handler);

    uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by pathAndQuery.
    std::string url(std::string_view pathAndQuery = "") const;

    // Every request received so far, in order of arrival.
    std::vector<Request> requests() const;
    // Waits until at least count requests have arrived; false when the time ran out.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
    // TCP connections accepted so far.
    std::size_t connections() const;

    // Stops at once; the destructor does it too. Idempotent.
    void stop();

private:
    Reply answer(Request request);

    std::unique_ptr<StoppableHttpServer> server_;
    std::thread thread_;
    uint16_t port_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Handler fallback_;
    std::map<std::string, Handler, std::less<>> handlers_;
    std::vector<Request> requests_;
    bool stopping_ = false;
};

}  // namespace vigilo::test
