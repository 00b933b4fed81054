/*
 * Runs a cpp-httplib server on a thread of its own and sends all routed methods through one
 * function, which records the request, picks a handler and holds the reply back if asked to. One
 * mutex guards the handlers, the record and the stopping flag. One condition variable wakes both
 * the tests that wait for requests and the replies being held. The constructor returns only once
 * the server runs, because stopping has no effect before that.
 */
#include "tests/support/LocalHttpServer.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <stdexcept>

#include "tests/support/StoppableHttpServer.h"

namespace vigilo::test {

namespace {

// The two end iterators make names of different length unequal. The casts are needed because
// tolower is undefined for negative char values.
bool SameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

RecordedRequest Record(const httplib::Request& in) {
    RecordedRequest out;
    out.method = in.method;
    out.target = in.target;
    // "/a.php?x=1" gives path "/a.php" and query "x=1". Without a '?' the mark is npos, so the
    // path is the whole target and the query stays empty.
    const std::size_t mark = in.target.find('?');
    out.path = in.target.substr(0, mark);
    if (mark != std::string::npos) out.query = in.target.substr(mark + 1);
    // cpp-httplib files the peer's and its own address among the headers.
    for (const auto& [name, value] : in.headers) {
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
            name == "LOCAL_PORT")
            continue;
        out.headers.emplace_back(name, value);
    }
    out.remotePort = in.remote_port;
    return out;
}

}  // namespace

LocalHttpServer::LocalHttpServer() : server_(std::make_unique<StoppableHttpServer>()) {
    const httplib::Server::Handler route = [this](const httplib::Request& in,
                                                  httplib::Response& out) {
        Reply reply = answer(Record(in));
        out.status = reply.status;
        // set_content sets the Content-Type itself, so a reply's own value is handed to it and not
        // added as a header.
        std::string contentType = "text/plain";
        for (const auto& [name, value] : reply.headers) {
            if (SameName(name, "Content-Type"))
                contentType = value;
            else
                out.set_header(name, value);
        }
        out.set_content(reply.body, contentType);
    };
    // Unlike '.', this class also matches line breaks, so a path with a decoded newline still
    // reaches the handler.
    const std::string anyPath = R"([\s\S]*)";
    server_->Get(anyPath, route)
        .Post(anyPath, route)
        .Put(anyPath, route)
        .Patch(anyPath, route)
        .Delete(anyPath, route)
        .Options(anyPath, route);

    const int port = server_->bind_to_any_port("127.0.0.1");
    if (port <= 0) throw std::runtime_error("LocalHttpServer: cannot bind to 127.0.0.1");
    port_ = static_cast<uint16_t>(port);

    // The thread outlives this constructor, so the flag is shared and not captured by reference.
    // It ends the loop below if listening fails at once.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    thread_ = std::thread([this, ended] {
        server_->listen_after_bind();
        *ended = true;
    });
    // stop() does nothing to a server that is not running yet.
    while (!server_->is_running() && !*ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (*ended) {
        // Destroying a thread that is still joinable would terminate the program, so it is joined
        // before the throw.
        thread_.join();
        throw std::runtime_error("LocalHttpServer: cannot listen");
    }
}

LocalHttpServer::~LocalHttpServer() {
    stop();
}

void LocalHttpServer::setHandler(Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    fallback_ = std::move(handler);
}

void LocalHttpServer::setHandler(std::string path, Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handlers_[std::move(path)] = std::move(handler);
}

std::string LocalHttpServer::url(std::string_view pathAndQuery) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(pathAndQuery);
}

std::vector<LocalHttpServer::Request> LocalHttpServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

bool LocalHttpServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

std::size_t LocalHttpServer::connections() const {
    return server_->connections();
}

// The handler is copied under the lock but called without it, so it may itself call setHandler or
// requests, and slow handlers do not block other requests.
LocalHttpServer::Reply LocalHttpServer::answer(Request request) {
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = handlers_.find(request.path);
        handler = it != handlers_.end() ? it->second : fallback_;
        // Recorded before the handler runs, so waitForRequests can return while the reply is still
        // held.
        requests_.push_back(request);
    }
    changed_.notify_all();

    Reply reply = handler ? handler(request) : Reply{404, "no handler for " + request.path};
    std::unique_lock<std::mutex> lock(mutex_);
    // A hang wins over a delay. Both waits release the mutex, and once stopping_ is set they
    // return at once.
    if (reply.hang)
        changed_.wait(lock, [this] { return stopping_; });
    else if (reply.delay.count() > 0)
        changed_.wait_for(lock, reply.delay, [this] { return stopping_; });
    return reply;
}

// After the join the thread is no longer joinable, so a second call only sets the flag and
// notifies again.
void LocalHttpServer::stop() {
    // Connections are shut down before held handlers wake, so that a held
    // request ends without an answer.
    if (thread_.joinable()) server_->stopNow();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

}  // namespace vigilo::test
