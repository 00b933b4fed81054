#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vigilo::test {

// A checker on 127.0.0.1 that writes its replies byte by byte on a plain
// socket, so that it can misbehave in ways an HTTP library will not: drip a
// reply, close in the middle of a body, stream without end. Every connection
// has its own thread and may carry several requests.
//
//   RawCheckerServer checker;
//   checker.answer(7, RawCheckerServer::Reply(200, "17"));
//   // "<checker.url()>?post_id=7&how_many" now reads 17
class RawCheckerServer {
public:
    // One request on its connection, as a behaviour sees it.
    class Exchange {
    public:
        uint32_t topic = 0;
        std::string key;  // what follows the '&' of the query: "how_many", "name", ...

        // Sends bytes; false once the peer has gone or the server stops.
        bool send(std::string_view bytes);
        // Waits; false when the server stops meanwhile.
        bool pause(std::chrono::milliseconds time);
        // The connection ends after this reply.
        void close() { keepAlive_ = false; }
        std::size_t bytesSent() const { return sent_; }

    private:
        friend class RawCheckerServer;
        Exchange(RawCheckerServer& server, int socket) : server_(server), socket_(socket) {}

        RawCheckerServer& server_;
        int socket_;
        bool keepAlive_ = true;
        std::size_t sent_ = 0;
    };
    using Behaviour = std::function<void(Exchange&)>;

    RawCheckerServer();
    // Stops: every behaviour still running sees its sends and pauses fail.
    ~RawCheckerServer();
    RawCheckerServer(const RawCheckerServer&) = delete;
    RawCheckerServer& operator=(const RawCheckerServer&) = delete;

    // "http://127.0.0.1:<port>/forums/post_test.php"
    std::string url() const;

    // How a topic is answered from now on; topics without one get 404.
    void answer(uint32_t topic, Behaviour behaviour);
    // A whole reply with a status, a body and extra header lines ("Name: value").
    static Behaviour Reply(int status, std::string body, std::vector<std::string> headers = {});

    // Arrival times of the requests for a topic, in order.
    std::vector<std::chrono::steady_clock::time_point> arrivals(uint32_t topic) const;
    std::size_t requestsFor(uint32_t topic) const { return arrivals(topic).size(); }
    // Bytes written to the peer for a topic, over all its requests so far.
    std::size_t bytesSentFor(uint32_t topic) const;

    // Ends every connection; idempotent.
    void stop();

private:
    void acceptLoop();
    void serve(int socket);
    bool stopping() const;

    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread acceptor_;

    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::map<uint32_t, Behaviour> behaviours_;
    std::map<uint32_t, std::vector<std::chrono::steady_clock::time_point>> arrivals_;
    std::map<uint32_t, std::size_t> sent_;
    std::set<int> open_;
    std::vector<std::thread> connections_;
};

}  // namespace vigilo::test
