// vigilo-demo-forum: a small forum with a checker script, for trying Vigilo
// out and for end-to-end tests. The logic lives in DemoSite and DemoForum;
// this file only wires them to cpp-httplib, a clock and the signals.

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <iostream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tools/demo_forum/DemoContent.h"
#include "tools/demo_forum/DemoForum.h"
#include "tools/demo_forum/DemoOptions.h"
#include "tools/demo_forum/DemoSite.h"
#include "tools/demo_forum/DemoStateFile.h"
#include "tools/demo_forum/Loopback.h"

using namespace vigilo;
using Clock = DemoForum::Clock;

namespace {

std::string TimeOfDay(Clock::time_point at) {
    const std::time_t t = Clock::to_time_t(at);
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

bool FileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    const std::optional<DemoOptions> parsed =
        DemoOptions::Parse(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!parsed) {
        std::cerr << "vigilo-demo-forum: " << error << "\n" << DemoOptions::Usage();
        return 2;
    }
    const DemoOptions& options = *parsed;
    if (options.help) {
        std::cout << DemoOptions::Usage();
        return 0;
    }

    // The stop signals are blocked in every thread; one thread watches for
    // them. One that our starter ignores (nohup, a background job) stays ignored.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        sigaddset(&stopSignals, number);
    }
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    const Clock::time_point start = Clock::now();
    DemoState state;
    const bool fresh = options.dataFile.empty() || !FileExists(options.dataFile);
    if (fresh) {
        state = DemoOpeningState(
            std::chrono::duration_cast<std::chrono::seconds>(start.time_since_epoch()).count());
    } else if (!LoadDemoStateFile(options.dataFile, state, error)) {
        // Never overwrite a file we cannot read: it may hold someone's work.
        std::cerr << "vigilo-demo-forum: " << error
                  << "\nMove the file away (or delete it) to start with the demo topics.\n";
        return 1;
    }

    DemoForum forum(std::move(state), options.seed.value_or(std::random_device{}()));
    forum.setActivity(options.activity, std::chrono::seconds(options.quietSeconds), start);
    DemoSite site(forum);
    std::mutex forumMutex;  // guards forum and site

    // Called with forumMutex held.
    auto save = [&] {
        if (!options.dataFile.empty() && !SaveDemoStateFile(options.dataFile, forum.state()))
            std::cerr << "vigilo-demo-forum: cannot write " << options.dataFile << std::endl;
    };
    if (fresh) save();

    httplib::Server server;
    server.set_payload_max_length(64 * 1024);
    // SO_REUSEADDR, not cpp-httplib's default SO_REUSEPORT, with which a
    // second forum on a port already taken would start and share its connections.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // Accepted connections inherit it: no 40 ms wait between header and body.
        ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    });
    // A pass of Vigilo asks its questions back to back; an idle kept-alive
    // connection would also hold up Ctrl+C for this long.
    server.set_keep_alive_timeout(1);
    // One connection serves a whole pass, however many topics it asks about.
    server.set_keep_alive_max_count(100000);
    const auto handler = [&](const httplib::Request& req, httplib::Response& res) {
        DemoRequest request;
        request.method = req.method;
        request.path = req.path;
        if (const std::size_t mark = req.target.find('?'); mark != std::string::npos)
            request.query = req.target.substr(mark + 1);
        request.body = req.body;
        if (req.has_header("Host")) request.host = req.get_header_value("Host");
        request.remoteAddress = req.remote_addr;

        DemoResponse response;
        {
            std::lock_guard<std::mutex> lock(forumMutex);
            response = site.handle(request, Clock::now());
            if (response.stateChanged) save();
        }
        if (response.stateChanged)
            std::cout << TimeOfDay(Clock::now()) << " control: " << req.path << "?" << request.query
                      << " -> " << response.status << std::endl;
        res.status = response.status;
        if (!response.location.empty()) res.set_header("Location", response.location);
        res.set_content(response.body, response.contentType.c_str());
    };
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Delete(".*", handler);
    server.Patch(".*", handler);

    int port = options.port;
    if (port == 0)
        port = server.bind_to_any_port(options.address);
    else if (!server.bind_to_port(options.address, port))
        port = -1;
    if (port < 0) {
        std::cerr << "vigilo-demo-forum: cannot listen on " << options.address << " port "
                  << options.port << "\n";
        return 1;
    }

    const bool v6 = options.address.find(':') != std::string::npos;
    const std::string origin = "http://" + (v6 ? "[" + options.address + "]" : options.address) +
                               ":" + std::to_string(port);
    // The first line tells a script or a test where we are.
    std::cout << "vigilo-demo-forum: listening on " << origin << "\n"
              << "  checker script: " << origin << "/forums/post_test.php\n"
              << "  forum:          " << origin << "/forums/index.php\n"
              << "  control page:   " << origin << "/control\n";
    if (!IsLoopbackAddress(options.address) && !IsLoopbackHost(options.address))
        std::cout << "  note: " << options.address
                  << " is not loopback; the control page still answers this machine only\n";
    std::cout << "Press Ctrl+C to stop." << std::endl;

    std::atomic<bool> stopping{false};
    std::mutex wakeMutex;
    std::condition_variable wake;

    std::thread signals([&] {
        const timespec step{0, 200'000'000};
        while (!stopping) {
            if (sigtimedwait(&stopSignals, nullptr, &step) > 0) {
                stopping = true;
                server.stop();
            }
        }
    });

    std::thread activity([&] {
        std::unique_lock<std::mutex> wait(wakeMutex);
        while (!wake.wait_for(wait, std::chrono::seconds(1), [&] { return stopping.load(); })) {
            std::vector<DemoChange> changes;
            {
                std::lock_guard<std::mutex> lock(forumMutex);
                changes = forum.advance(Clock::now());
                if (!changes.empty()) save();
            }
            for (const auto& change : changes)
                std::cout << TimeOfDay(change.at) << " " << Describe(change) << std::endl;
        }
    });

    const bool listened = server.listen_after_bind();
    const bool asked = stopping.exchange(true);
    { std::lock_guard<std::mutex> lock(wakeMutex); }
    wake.notify_all();
    activity.join();
    signals.join();
    {
        std::lock_guard<std::mutex> lock(forumMutex);
        save();
    }
    if (!listened && !asked) {
        std::cerr << "vigilo-demo-forum: the server stopped unexpectedly\n";
        return 1;
    }
    std::cout << "vigilo-demo-forum: stopped" << std::endl;
    return 0;
}
