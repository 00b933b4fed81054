#include "tests/support/XServer.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace vigilo::test {

namespace {

// Reads the display number Xvfb writes when it is ready to take clients.
std::string ReadDisplayNumber(int fd) {
    std::string number;
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 15000) <= 0) break;
        char c;
        if (::read(fd, &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    return number;
}

}  // namespace

XServer::XServer(int width, int height) {
    const std::string xvfb = ChildProcess::Find("Xvfb");
    if (xvfb.empty()) throw std::runtime_error("Xvfb is not installed");
    // A display number well away from the ones desktops and other tests take
    // first; Xvfb tells on descriptor 3 once it is ready for clients.
    std::mt19937 random(static_cast<unsigned>(::getpid()) ^ std::random_device{}());
    for (int attempt = 0; attempt < 10 && display_.empty(); ++attempt) {
        const int candidate = 200 + static_cast<int>(random() % 700);
        if (std::filesystem::exists("/tmp/.X" + std::to_string(candidate) + "-lock")) continue;
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
        ChildProcess::Options options;
        options.argv = {xvfb, ":" + std::to_string(candidate), "-displayfd", "3"};
        options.argv.insert(
            options.argv.end(),
            {"-screen", "0", std::to_string(width) + "x" + std::to_string(height) + "x24",
             "-nolisten", "tcp"});
        // Without -noreset the server resets whenever its last client leaves,
        // and a client connecting during that reset is turned away: a probe or
        // an xdotool query just before the program starts made its start fail.
        options.argv.push_back("-noreset");
        options.passFd = fds[1];
        auto server = std::make_unique<ChildProcess>(options);
        ::close(fds[1]);
        const std::string number = ReadDisplayNumber(fds[0]);
        ::close(fds[0]);
        if (number.empty()) continue;
        // A server that does not take a client is not used.
        if (!ChildProcess::Run({"xdpyinfo"}, {{"DISPLAY", ":" + number}})) {
            server->Signal(SIGKILL);
            server->WaitExit(std::chrono::seconds(5));
            continue;
        }
        xvfb_ = std::move(server);
        display_ = ":" + number;
    }
    if (display_.empty()) throw std::runtime_error("Xvfb did not start");
}

XServer::~XServer() {
    trayer_.reset();
    if (xvfb_) {
        xvfb_->Signal(SIGTERM);
        xvfb_->WaitExit(std::chrono::seconds(5));
    }
}

void XServer::Kill() {
    if (!xvfb_) return;
    xvfb_->Signal(SIGKILL);
    xvfb_->WaitExit(std::chrono::seconds(5));
    xvfb_.reset();
    // What a killed server leaves behind would keep its number taken.
    const std::string number = display_.substr(1);
    std::error_code ignored;
    std::filesystem::remove("/tmp/.X" + number + "-lock", ignored);
    std::filesystem::remove("/tmp/.X11-unix/X" + number, ignored);
}

std::string XServer::Run(const std::vector<std::string>& argv) const {
    return ChildProcess::Run(argv, {{"DISPLAY", display_}}).value_or("");
}

std::vector<std::string> XServer::WindowsNamed(const std::string& pattern, bool onlyVisible) const {
    std::vector<std::string> argv = {"xdotool", "search"};
    if (onlyVisible) argv.push_back("--onlyvisible");
    argv.insert(argv.end(), {"--name", pattern});
    std::istringstream found(Run(argv));
    std::vector<std::string> ids;
    for (std::string id; found >> id;) ids.push_back(id);
    return ids;
}

std::optional<XServer::WindowGeometry> XServer::GeometryOf(const std::string& window) const {
    const std::string info = Run({"xwininfo", "-id", window});
    // Lines such as "  Absolute upper-left X:  761".
    auto field = [&info](const std::string& name) {
        const std::size_t at = info.find(name + ":");
        return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + name.size() + 1);
    };
    WindowGeometry g{field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                     field("Height")};
    if (g.width < 0 || g.height < 0) return std::nullopt;
    return g;
}

void XServer::StartTray() {
    const std::string trayer = ChildProcess::Find("trayer");
    if (trayer.empty()) throw std::runtime_error("trayer is not installed");
    ChildProcess::Options options;
    options.argv = {trayer,    "--edge",   "bottom", "--align",       "right", "--widthtype",
                    "request", "--height", "24",     "--transparent", "false"};
    options.environment = {{"DISPLAY", display_}};
    trayer_ = std::make_unique<ChildProcess>(options);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < end) {
        const auto tree =
            ChildProcess::Run({"xwininfo", "-root", "-tree"}, {{"DISPLAY", display_}});
        if (tree && tree->find("(\"panel\" \"trayer\")") != std::string::npos) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("trayer did not come up");
}

}  // namespace vigilo::test
