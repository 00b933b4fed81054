/*
 * Runs a private session bus daemon as a child process, switches accessibility on there with a
 * Python probe, and turns the probe's JSON lines into nodes. The constructor has to read the
 * daemon's address first, because every probe run reaches the bus through environment(), which
 * hands that address out. Tree runs a probe and parses what it returned, while Watch leaves one
 * running that writes to a file, which seen() parses on each call.
 */
#include "tests/support/AccessibilityBus.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/Files.h"

namespace vigilo::test {

namespace {

// Debian's own interpreter, the one python3-dbus is installed for.
constexpr const char* kPython = "/usr/bin/python3";

// Reads one byte at a time so that nothing after the newline is consumed. The timeout applies to
// each byte, not to the whole line, and a timeout, an error or end of file returns whatever has
// arrived, possibly nothing.
std::string ReadLine(int fd, int timeoutMs) {
    std::string line;
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, timeoutMs) <= 0) break;
        char c;
        if (::read(fd, &c, 1) != 1 || c == '\n') break;
        line += c;
    }
    return line;
}

// The JSON lines of the probe's output; anything else (a warning) is skipped.
std::vector<AccessibleNode> ParseNodes(const std::string& output) {
    std::vector<AccessibleNode> nodes;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        // The empty test must come first, as front() on an empty string is undefined.
        if (line.empty() || line.front() != '{') continue;
        // Text that does not parse gives an empty object, so the line still adds a node, with
        // depth 0 and empty strings.
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        AccessibleNode node;
        node.depth = o.value("depth").toInt();
        node.role = o.value("role").toString().toStdString();
        node.name = o.value("name").toString().toStdString();
        node.description = o.value("description").toString().toStdString();
        for (const QJsonValue& state : o.value("states").toArray())
            node.states.push_back(state.toString().toStdString());
        const QJsonArray extents = o.value("extents").toArray();
        // Without exactly four numbers the rectangle stays all zero.
        if (extents.size() == 4) {
            node.left = extents[0].toInt();
            node.top = extents[1].toInt();
            node.width = extents[2].toInt();
            node.height = extents[3].toInt();
        }
        nodes.push_back(std::move(node));
    }
    return nodes;
}

}  // namespace

bool AccessibleNode::has(const std::string& state) const {
    return std::find(states.begin(), states.end(), state) != states.end();
}

AccessibilityBus::AccessibilityBus(const std::string& runtimeDir) : runtimeDir_(runtimeDir) {
    // The daemon gets this folder as XDG_RUNTIME_DIR, which must be open to its owner only, so the
    // mode is set before the start.
    if (::chmod(runtimeDir_.c_str(), 0700) != 0)
        throw std::runtime_error("cannot make " + runtimeDir_ + " private");
    const std::string daemon = ChildProcess::Find("dbus-daemon");
    if (daemon.empty()) throw std::runtime_error("dbus-daemon is not installed");
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    ChildProcess::Options options;
    // The address goes to descriptor 3, so the pipe's write end has to reach the child under that
    // number. With --nofork the daemon stays the direct child, the process the destructor signals.
    options.argv = {daemon, "--session", "--nofork", "--print-address=3"};
    // The services the bus starts (the accessibility bus, its registry,
    // dconf) keep their files here, apart from the user's and other tests'.
    options.environment = {{"XDG_RUNTIME_DIR", runtimeDir_},
                           {"XDG_CONFIG_HOME", runtimeDir_ + "/bus-config"},
                           {"XDG_CACHE_HOME", runtimeDir_ + "/bus-cache"},
                           {"DBUS_SESSION_BUS_ADDRESS", ""},
                           {"DISPLAY", ""}};
    options.passFd = fds[1];
    daemon_ = std::make_unique<ChildProcess>(options);
    ::close(fds[1]);
    // The parent's write end is already closed; while it was open, a daemon that died early could
    // not produce end of file and the full 15 seconds would pass.
    address_ = ReadLine(fds[0], 15000);
    ::close(fds[0]);
    if (address_.empty()) throw std::runtime_error("dbus-daemon did not start");

    // What a screen reader's start does: the accessibility bus, switched on.
    const std::optional<std::string> enabled =
        ChildProcess::Run({kPython, ATSPI_PROBE, "enable"}, environment());
    if (!enabled || enabled->find("unix:") == std::string::npos)
        throw std::runtime_error("the accessibility bus did not start: " + enabled.value_or(""));
}

AccessibilityBus::~AccessibilityBus() {
    // The services it started go with it.
    daemon_->Signal(SIGTERM);
    daemon_->WaitExit(std::chrono::seconds(5));
}

std::map<std::string, std::string> AccessibilityBus::environment() const {
    return {{"DBUS_SESSION_BUS_ADDRESS", address_}};
}

std::vector<AccessibleNode> AccessibilityBus::Tree(const std::string& application) const {
    return ParseNodes(ChildProcess::Run({kPython, ATSPI_PROBE, "tree", application}, environment(),
                                        std::chrono::seconds(60))
                          .value_or(""));
}

// Returns a watch only after the probe has written its ready line; on the way out with null, the
// local pointer destroys the watch and its probe.
std::unique_ptr<AccessibilityBus::ShowingWatch> AccessibilityBus::Watch(
    const std::string& role, std::chrono::seconds lasting, std::chrono::milliseconds limit) const {
    // The constructor is private and open to this class as a friend, which make_unique is not.
    std::unique_ptr<ShowingWatch> watch(new ShowingWatch);
    ChildProcess::Options options;
    options.argv = {kPython, ATSPI_PROBE, "watch", role, std::to_string(lasting.count())};
    options.environment = environment();
    options.outputFile = watch->dir_.file("seen");
    watch->probe_ = std::make_unique<ChildProcess>(options);
    const auto end = std::chrono::steady_clock::now() + limit;
    // The file may not exist yet, which counts as not ready. It is read before the deadline is
    // checked, so even a zero limit gets one look.
    while (ReadFile(options.outputFile).value_or("").find("ready\n") == std::string::npos) {
        if (std::chrono::steady_clock::now() > end ||
            watch->probe_->WaitExit(std::chrono::milliseconds(0)))
            return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return watch;
}

// Parses the whole file again on each call, so earlier objects are included; the ready line is
// skipped because it does not start with a brace.
std::vector<AccessibleNode> AccessibilityBus::ShowingWatch::seen() const {
    return ParseNodes(ReadFile(dir_.file("seen")).value_or(""));
}

}  // namespace vigilo::test
