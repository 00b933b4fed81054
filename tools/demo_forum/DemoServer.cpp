#include "tools/demo_forum/DemoServer.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <functional>
#include <iostream>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tools/demo_forum/DemoContent.h"
#include "tools/demo_forum/DemoStateFile.h"
#include "tools/demo_forum/Loopback.h"

namespace vigilo {
namespace {

std::string TimeOfDay(DemoForum::Clock::time_point at) {
    const std::time_t t = DemoForum::Clock::to_time_t(at);
    std::tm local{};
    char buffer[16] = "";
    if (localtime_r(&t, &local)) std::strftime(buffer, sizeof buffer, "%H:%M:%S", &local);
    return buffer;
}

std::string Describe(const DemoChange& change) {
    const std::string topic = "topic " + std::to_string(change.topic) + ": ";
    const std::string count = std::to_string(change.replies);
    switch (change.kind) {
        case DemoChange::Kind::Reply:
            return topic + "new reply, " + count + " now";
        case DemoChange::Kind::Remove:
            return topic + "a moderator removed a reply, " + count + " now";
        case DemoChange::Kind::Delete:
            return topic + "deleted";
        case DemoChange::Kind::Restore:
            return topic + "back again with " + count + " replies";
    }
    return topic;
}

// A request that stops halfway holds a worker until this runs out between two
// reads. Vigilo and browsers send a request whole, so a few seconds is plenty.
constexpr std::chrono::seconds kReadTimeout{3};
// Every connection has a worker of its own while it is read. cpp-httplib's
// default of 8 lets a few dozen idle half-requests starve the checker; with
// this many, 100 of them still leave workers for real requests.
constexpr std::size_t kWorkers = 128;

// However slowly its bytes come, a request must be read whole within this,
// counted from the accept (the next one on a kept-alive connection from its
// first byte): a byte every 2 s stays inside kReadTimeout for ever.
constexpr std::chrono::seconds kRequestDeadline{10};
// The most connections one address may have whose request is still being
// read. Below kWorkers, so that one address cannot hold every worker; a new
// connection over it closes that address's oldest one still being read, so
// that a checker sending its request whole gets through all the same.
constexpr std::size_t kMostReadingPerPeer = 112;

using SteadyClock = std::chrono::steady_clock;

// The address at either end of a socket, as text; empty when unknown.
std::string AddressOf(int fd, bool peer, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    port = 0;
    if ((peer ? ::getpeername(fd, raw, &length) : ::getsockname(fd, raw, &length)) != 0) return {};
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
        port = ntohs(v4->sin_port);
        ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    } else if (address.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
        port = ntohs(v6->sin6_port);
        ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    }
    return text;
}

// Waits for fd to be ready for `events` up to `limit`; false on a timeout or error.
bool WaitFor(int fd, short events, std::chrono::milliseconds limit) {
    pollfd watch{fd, events, 0};
    const int ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(limit.count(), 0));
    int rc;
    do rc = ::poll(&watch, 1, ms);
    while (rc < 0 && errno == EINTR);
    return rc > 0;
}

// A connection's socket as cpp-httplib reads and writes it, but every read
// also stops at the request's deadline; once it has, the connection is over.
class DeadlineStream : public httplib::Stream {
public:
    DeadlineStream(int fd, std::chrono::milliseconds readTimeout,
                   std::chrono::milliseconds writeTimeout)
        : fd_(fd), readTimeout_(readTimeout), writeTimeout_(writeTimeout) {}

    void StartRequest(SteadyClock::time_point deadline) { deadline_ = deadline; }
    bool expired() const { return expired_; }

    bool is_readable() const override {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - SteadyClock::now());
        if (left.count() <= 0 || !WaitFor(fd_, POLLIN, std::min(left, readTimeout_))) {
            if (SteadyClock::now() >= deadline_) expired_ = true;
            return false;
        }
        return true;
    }
    bool is_writable() const override { return WaitFor(fd_, POLLOUT, writeTimeout_); }
    ssize_t read(char* ptr, size_t size) override {
        if (!is_readable()) return -1;
        ssize_t n;
        do n = ::recv(fd_, ptr, size, 0);
        while (n < 0 && errno == EINTR);
        return n;
    }
    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        ssize_t n;
        do n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        return n;
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = AddressOf(fd_, true, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = AddressOf(fd_, false, port);
    }
    socket_t socket() const override { return fd_; }

private:
    int fd_;
    std::chrono::milliseconds readTimeout_;
    std::chrono::milliseconds writeTimeout_;
    SteadyClock::time_point deadline_ = SteadyClock::now();
    mutable bool expired_ = false;
};

// The connections whose request is being read, by peer address, oldest first.
class ReadingConnections {
public:
    struct Entry {
        int fd;
        std::string peer;
        bool listed = false;
    };

    // Lists entry; closes the peer's oldest listed connection when that makes
    // one too many.
    void Add(Entry& entry) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto& list = byPeer_[entry.peer];
        list.push_back(&entry);
        entry.listed = true;
        if (list.size() > kMostReadingPerPeer) {
            Entry* oldest = list.front();
            list.pop_front();
            oldest->listed = false;
            // Its worker's read returns at once; the worker closes it.
            ::shutdown(oldest->fd, SHUT_RDWR);
        }
    }
    // Called before the entry's socket is closed.
    void Remove(Entry& entry) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!entry.listed) return;
        auto found = byPeer_.find(entry.peer);
        found->second.remove(&entry);
        if (found->second.empty()) byPeer_.erase(found);
        entry.listed = false;
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::list<Entry*>> byPeer_;
};

// When each connection was accepted, for the worker that serves it.
thread_local SteadyClock::time_point acceptedAt;

// cpp-httplib's thread pool, with the moment of the accept handed to the
// worker: the queue may hold a connection for a while before one is free.
class TimedThreadPool : public httplib::TaskQueue {
public:
    explicit TimedThreadPool(std::size_t workers) : pool_(workers) {}
    void enqueue(std::function<void()> fn) override {
        pool_.enqueue([fn = std::move(fn), at = SteadyClock::now()] {
            acceptedAt = at;
            fn();
        });
    }
    void shutdown() override { pool_.shutdown(); }

private:
    httplib::ThreadPool pool_;
};

// cpp-httplib's server with its connection loop done here: each request has
// a deadline for being read whole (cpp-httplib limits only the time between
// two reads), and one address cannot have more than kMostReadingPerPeer
// connections being read.
class GuardedServer : public httplib::Server {
private:
    bool process_and_close_socket(socket_t sock) override {
        ReadingConnections::Entry entry{sock, {}};
        int port = 0;
        entry.peer = AddressOf(sock, true, port);
        DeadlineStream stream(sock,
                              std::chrono::seconds(read_timeout_sec_) +
                                  std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::microseconds(read_timeout_usec_)),
                              std::chrono::seconds(write_timeout_sec_) +
                                  std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::microseconds(write_timeout_usec_)));
        bool result = false;
        SteadyClock::time_point start = acceptedAt;
        for (std::size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET;
             --left) {
            // The first request is timed from the accept, a later one from
            // its first byte, which has this long to come.
            if (left != keep_alive_max_count_) {
                if (!WaitForNextRequest(sock)) break;
                start = SteadyClock::now();
            }
            stream.StartRequest(start + kRequestDeadline);
            readers_.Add(entry);
            bool closed = false;
            result = process_request(stream, left == 1, closed,
                                     [this, &entry](httplib::Request&) { readers_.Remove(entry); });
            readers_.Remove(entry);
            if (!result || closed || stream.expired()) break;
        }
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return result;
    }

    // Waits up to the keep-alive time, in steps so that a stop is seen.
    bool WaitForNextRequest(int sock) const {
        const auto end = SteadyClock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
        while (svr_sock_ != INVALID_SOCKET) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - SteadyClock::now());
            if (left.count() <= 0) return false;
            if (WaitFor(sock, POLLIN, std::min(left, std::chrono::milliseconds(100)))) return true;
        }
        return false;
    }

    ReadingConnections readers_;
};

std::optional<std::string> Header(const httplib::Request& req, const char* name) {
    if (!req.has_header(name)) return std::nullopt;
    return req.get_header_value(name);
}

bool FileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

DemoServer::DemoServer(DemoOptions options)
    : options_(std::move(options)), server_(std::make_unique<GuardedServer>()) {
    sigemptyset(&stopSignals_);
}

DemoServer::~DemoServer() = default;

int DemoServer::Run() {
    BlockStopSignals();
    if (!OpenForum(Clock::now())) return 1;
    SetUpServer();
    const int port = Bind();
    if (port < 0) {
        std::cerr << "vigilo-demo-forum: cannot listen on " << options_.address << " port "
                  << options_.port << "\n";
        return 1;
    }
    PrintAddresses(port);

    std::thread signals(&DemoServer::WatchSignals, this);
    std::thread activity(&DemoServer::RunActivity, this);
    const bool listened = server_->listen_after_bind();
    const bool asked = stopping_.exchange(true);
    { std::lock_guard<std::mutex> lock(wakeMutex_); }
    wake_.notify_all();
    activity.join();
    signals.join();
    {
        std::lock_guard<std::mutex> lock(forumMutex_);
        Save();
    }
    if (!listened && !asked) {
        std::cerr << "vigilo-demo-forum: the server stopped unexpectedly\n";
        return 1;
    }
    std::cout << "vigilo-demo-forum: stopped" << std::endl;
    return 0;
}

// The stop signals are blocked in every thread (so before any starts); one
// thread watches for them. One that our starter ignores (nohup, a background
// job) stays ignored.
void DemoServer::BlockStopSignals() {
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        sigaddset(&stopSignals_, number);
    }
    pthread_sigmask(SIG_BLOCK, &stopSignals_, nullptr);
}

bool DemoServer::OpenForum(Clock::time_point start) {
    DemoState state;
    std::string error;
    const bool fresh = options_.dataFile.empty() || !FileExists(options_.dataFile);
    if (fresh) {
        state = DemoOpeningState(
            std::chrono::duration_cast<std::chrono::seconds>(start.time_since_epoch()).count());
    } else if (!LoadDemoStateFile(options_.dataFile, state, error)) {
        // Never overwrite a file we cannot read: it may hold someone's work.
        std::cerr << "vigilo-demo-forum: " << error
                  << "\nMove the file away (or delete it) to start with the demo topics.\n";
        return false;
    }

    forum_.emplace(std::move(state), options_.seed.value_or(std::random_device{}()));
    forum_->setActivity(options_.activity, std::chrono::seconds(options_.quietSeconds), start);
    site_.emplace(*forum_);
    if (fresh) {
        std::lock_guard<std::mutex> lock(forumMutex_);
        Save();
    }
    return true;
}

void DemoServer::SetUpServer() {
    server_->set_payload_max_length(64 * 1024);
    // SO_REUSEADDR, not cpp-httplib's default SO_REUSEPORT, with which a
    // second forum on a port already taken would start and share its connections.
    server_->set_socket_options([this](socket_t sock) {
        listenSocket_ = sock;
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // Accepted connections inherit it: no 40 ms wait between header and body.
        ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    });
    // A pass of Vigilo asks its questions back to back; an idle kept-alive
    // connection would also hold up Ctrl+C for this long.
    server_->set_keep_alive_timeout(1);
    // One connection serves a whole pass, however many topics it asks about.
    server_->set_keep_alive_max_count(100000);
    server_->set_read_timeout(kReadTimeout);
    server_->new_task_queue = [] { return new TimedThreadPool(kWorkers); };

    const auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        DemoRequest request;
        request.method = req.method;
        request.path = req.path;
        if (const std::size_t mark = req.target.find('?'); mark != std::string::npos)
            request.query = req.target.substr(mark + 1);
        request.body = req.body;
        request.host = Header(req, "Host");
        request.origin = Header(req, "Origin");
        request.referer = Header(req, "Referer");
        request.fetchSite = Header(req, "Sec-Fetch-Site");
        request.remoteAddress = req.remote_addr;
        request.localPort = req.local_port;

        DemoResponse response;
        {
            std::lock_guard<std::mutex> lock(forumMutex_);
            response = site_->Handle(request, Clock::now());
            if (response.stateChanged) Save();
        }
        if (response.stateChanged)
            std::cout << TimeOfDay(Clock::now()) << " control: " << req.path << "?" << request.query
                      << " -> " << response.status << std::endl;
        res.status = response.status;
        if (!response.location.empty()) res.set_header("Location", response.location);
        res.set_content(response.body, response.contentType.c_str());
    };
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    server_->Put(".*", handler);
    server_->Delete(".*", handler);
    server_->Patch(".*", handler);
}

int DemoServer::Bind() {
    int port = options_.port;
    if (port == 0)
        port = server_->bind_to_any_port(options_.address);
    else if (!server_->bind_to_port(options_.address, port))
        port = -1;
    // cpp-httplib listens with a backlog of 5: a burst of connections, while
    // the workers start or come in by the hundred, would lose its SYNs and
    // wait a second for each retry. Listening again only widens the queue.
    if (port >= 0 && listenSocket_ >= 0) ::listen(listenSocket_, SOMAXCONN);
    return port;
}

void DemoServer::PrintAddresses(int port) const {
    const bool v6 = options_.address.find(':') != std::string::npos;
    const std::string origin = "http://" + (v6 ? "[" + options_.address + "]" : options_.address) +
                               ":" + std::to_string(port);
    // The first line tells a script or a test where we are.
    std::cout << "vigilo-demo-forum: listening on " << origin << "\n"
              << "  checker script: " << origin << "/forums/post_test.php\n"
              << "  forum:          " << origin << "/forums/index.php\n"
              << "  control page:   " << origin << "/control\n";
    if (!IsLoopbackAddress(options_.address) && !IsLoopbackHost(options_.address))
        std::cout << "  note: " << options_.address
                  << " is not loopback; the control page still answers this machine only\n";
    std::cout << "Press Ctrl+C to stop." << std::endl;
}

void DemoServer::WatchSignals() {
    const timespec step{0, 200'000'000};
    while (!stopping_) {
        if (sigtimedwait(&stopSignals_, nullptr, &step) > 0) {
            stopping_ = true;
            server_->stop();
        }
    }
}

void DemoServer::RunActivity() {
    std::unique_lock<std::mutex> wait(wakeMutex_);
    while (!wake_.wait_for(wait, std::chrono::seconds(1), [this] { return stopping_.load(); })) {
        std::vector<DemoChange> changes;
        {
            std::lock_guard<std::mutex> lock(forumMutex_);
            changes = forum_->Advance(Clock::now());
            if (!changes.empty()) Save();
        }
        for (const auto& change : changes)
            std::cout << TimeOfDay(change.at) << " " << Describe(change) << std::endl;
    }
}

void DemoServer::Save() {
    if (!options_.dataFile.empty() && !SaveDemoStateFile(options_.dataFile, forum_->state()))
        std::cerr << "vigilo-demo-forum: cannot write " << options_.dataFile << std::endl;
}

}  // namespace vigilo
