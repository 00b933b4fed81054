#include "tools/demo_forum/DemoServer.h"

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <iostream>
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
    : options_(std::move(options)), server_(std::make_unique<httplib::Server>()) {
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
    server_->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };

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
