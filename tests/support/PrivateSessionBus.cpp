#include "tests/support/PrivateSessionBus.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "tests/support/Files.h"
#include "tests/support/ProgramUnderX.h"

namespace vigilo::test {

namespace {

using namespace std::chrono_literals;

// The first line a started program writes on the descriptor it was given.
std::string ReadLine(int fd, std::chrono::milliseconds limit) {
    std::string line;
    // Each poll lasts at most 100 ms and a failed or empty one is simply repeated, so this
    // deadline alone bounds the wait.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0) continue;
        char c;
        // Read byte by byte up to the newline, which is dropped. End of file or a timeout returns
        // what has come so far, and the bus constructor takes an empty result as a failed start.
        if (::read(fd, &c, 1) != 1 || c == '\n') break;
        line += c;
    }
    return line;
}

// One of the stand-in scripts beside this file, on `bus`, writing to `log`.
std::unique_ptr<ChildProcess> StartScript(const PrivateSessionBus& bus, const std::string& script,
                                          const std::vector<std::string>& arguments,
                                          const std::string& log) {
    ChildProcess::Options options;
    // Debian's own Python, the one python3-dbus and python3-gi are for; -B
    // so that the shared module leaves no cache in the source tree.
    options.argv = {"/usr/bin/python3", "-B", VIGILO_TEST_SUPPORT_DIR "/" + script};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.environment = bus.environment();
    options.outputFile = log;
    return std::make_unique<ChildProcess>(options);
}

// A script says "ready" once its names are on the bus.
bool PrintedReady(const std::string& log) {
    // The newline is part of the search, so a half-written line does not count. A log that does
    // not exist yet reads as empty and is tried again.
    return WaitFor([&] { return ReadFile(log).value_or("").find("ready\n") != std::string::npos; },
                   30s, nullptr, 20ms);
}

}  // namespace

// The service files and the configuration must be on disk before the daemon starts. A name in
// either list gets a service file, so a message to it while nobody owns it makes the daemon run
// the command there, which leaves a marker file for Activated.
PrivateSessionBus::PrivateSessionBus(const std::vector<std::string>& watched,
                                     const std::vector<std::string>& hanging) {
    const std::string services = dir_.file("services");
    std::filesystem::create_directories(services);
    // This command touches the marker and exits without taking the name, so the activation fails
    // quickly.
    for (const std::string& name : watched)
        WriteFile(services + "/" + name + ".service", "[D-BUS Service]\nName=" + name +
                                                          "\nExec=/usr/bin/touch " +
                                                          dir_.file("activated-" + name) + "\n");
    // This one stays alive without ever taking the name, so the caller is left waiting. The exec
    // replaces the shell, so the process the daemon started is the sleep itself.
    for (const std::string& name : hanging)
        WriteFile(services + "/" + name + ".service",
                  "[D-BUS Service]\nName=" + name + "\nExec=/bin/sh -c \"touch " +
                      dir_.file("activated-" + name) + "; exec sleep 120\"\n");
    WriteFile(dir_.file("bus.conf"),
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig>\n"
              "  <type>session</type>\n"
              "  <listen>unix:path=" +
                  dir_.file("bus") +
                  "</listen>\n"
                  "  <auth>EXTERNAL</auth>\n"
                  "  <servicedir>" +
                  services +
                  "</servicedir>\n"
                  "  <policy context=\"default\">\n"
                  "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                  "    <allow eavesdrop=\"true\"/>\n"
                  "    <allow own=\"*\"/>\n"
                  "  </policy>\n"
                  "</busconfig>\n");
    const std::string daemon = ChildProcess::Find("dbus-daemon");
    if (daemon.empty()) throw std::runtime_error("dbus-daemon is not installed");
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    ChildProcess::Options options;
    // The daemon prints its address on descriptor 3, which is where the child must find the pipe's
    // write end. With --nofork it stays our direct child, so the SIGTERM in the destructor reaches
    // it.
    options.argv = {daemon, "--config-file=" + dir_.file("bus.conf"), "--nofork",
                    "--print-address=3"};
    options.passFd = fds[1];
    daemon_ = std::make_unique<ChildProcess>(options);
    ::close(fds[1]);
    // The parent's copy of the write end is closed by now, so a daemon that dies early gives end
    // of file here instead of using up the 15 s.
    address_ = ReadLine(fds[0], 15s);
    ::close(fds[0]);
    if (address_.empty()) throw std::runtime_error("dbus-daemon did not start");
}

PrivateSessionBus::~PrivateSessionBus() {
    if (daemon_) {
        daemon_->Signal(SIGTERM);
        daemon_->WaitExit(5s);
    }
}

// The marker is not removed, so this tells whether the name was ever activated, not how often.
bool PrivateSessionBus::Activated(const std::string& name) const {
    return std::filesystem::exists(dir_.file("activated-" + name));
}

// The arguments follow dbus-send's own order: destination, object path, interface and method, then
// values written as type:value. Because of --print-reply the tool waits for the answer and fails
// on an error reply, so true means that the method was carried out and answered.
bool PrivateSessionBus::Send(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv{"dbus-send", "--bus=" + address_, "--print-reply"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return ChildProcess::Run(argv, {}).has_value();
}

DesktopStandIn::DesktopStandIn(const PrivateSessionBus& bus, bool inhibited) : bus_(bus) {
    std::vector<std::string> arguments;
    if (inhibited) arguments.push_back("--inhibited");
    process_ = StartScript(bus, "desktop-stand-in.py", arguments, dir_.file("stand-in.log"));
    ready_ = PrintedReady(dir_.file("stand-in.log"));
}

DesktopStandIn::~DesktopStandIn() {
    Stop();
}

bool DesktopStandIn::SetInhibited(bool inhibited) const {
    return bus_.Send({"--dest=org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                      "org.vigilo.Test.SetInhibited",
                      std::string("boolean:") + (inhibited ? "true" : "false")});
}

// Xfconf takes the channel, the property and a variant, so turning it on sends
// "variant:boolean:true" as the last value.
bool DesktopStandIn::SetXfceDoNotDisturb(bool on) const {
    return bus_.Send({"--dest=org.xfce.Xfconf", "/org/xfce/Xfconf", "org.xfce.Xfconf.SetProperty",
                      "string:xfce4-notifyd", "string:/do-not-disturb",
                      std::string("variant:boolean:") + (on ? "true" : "false")});
}

// Removes the property instead of setting it to false, so that a reader finds it unset. The last
// argument is Xfconf's recursive flag: only this one property is reset.
bool DesktopStandIn::ResetXfceDoNotDisturb() const {
    return bus_.Send({"--dest=org.xfce.Xfconf", "/org/xfce/Xfconf", "org.xfce.Xfconf.ResetProperty",
                      "string:xfce4-notifyd", "string:/do-not-disturb", "boolean:false"});
}

// It offers no call to steer it: a test only reads how many calls it took.
SilentService::SilentService(const PrivateSessionBus& bus, const std::string& name) {
    process_ = StartScript(bus, "silent-service.py", {name}, dir_.file("service.log"));
    ready_ = PrintedReady(dir_.file("service.log"));
}

SilentService::~SilentService() {
    process_->Signal(SIGTERM);
    process_->WaitExit(5s);
}

// Counts each "call " wherever it stands in the log; an unreadable log gives 0.
int SilentService::callsTaken() const {
    const std::string log = ReadFile(dir_.file("service.log")).value_or("");
    int calls = 0;
    for (std::size_t at = log.find("call "); at != std::string::npos;
         at = log.find("call ", at + 1))
        ++calls;
    return calls;
}

LogindStandIn::LogindStandIn(const PrivateSessionBus& bus) : bus_(bus) {
    process_ = StartScript(bus, "logind-stand-in.py", {}, dir_.file("logind.log"));
    ready_ = PrintedReady(dir_.file("logind.log"));
}

LogindStandIn::~LogindStandIn() {
    process_->Signal(SIGTERM);
    process_->WaitExit(5s);
}

// The flag has the sense of logind's own PrepareForSleep signal: true before the machine sleeps,
// false after it wakes.
bool LogindStandIn::PrepareForSleep(bool start) const {
    return bus_.Send({"--dest=org.freedesktop.login1", "/org/freedesktop/login1",
                      "org.vigilo.Test.Sleep",
                      std::string("boolean:") + (start ? "true" : "false")});
}

// The state is NetworkManager's numeric one and reaches the script as decimal text, so 70
// (connected globally) is passed as "70".
NetworkManagerStandIn::NetworkManagerStandIn(const PrivateSessionBus& bus, uint32_t state)
    : bus_(bus) {
    process_ = StartScript(bus, "network-manager-stand-in.py", {std::to_string(state)},
                           dir_.file("network-manager.log"));
    ready_ = PrintedReady(dir_.file("network-manager.log"));
}

NetworkManagerStandIn::~NetworkManagerStandIn() {
    process_->Signal(SIGTERM);
    process_->WaitExit(5s);
}

bool NetworkManagerStandIn::SetState(uint32_t state) const {
    return bus_.Send({"--dest=org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager",
                      "org.vigilo.Test.SetState", "uint32:" + std::to_string(state)});
}

NotificationFlood::NotificationFlood(const PrivateSessionBus& bus) : bus_(bus) {
    process_ = StartScript(bus, "notification-flood.py", {}, dir_.file("flood.log"));
    ready_ = PrintedReady(dir_.file("flood.log"));
}

NotificationFlood::~NotificationFlood() {
    process_->Signal(SIGTERM);
    process_->WaitExit(5s);
}

// The types must match what the method expects, so the count goes as int32 and the seconds as
// double. to_string writes six decimals: 0.5 becomes "double:0.500000".
bool NotificationFlood::Start(Kind kind, int count, double seconds) const {
    return bus_.Send(
        {"--dest=org.freedesktop.Notifications", "/org/freedesktop/Notifications",
         "org.vigilo.Test.Flood",
         std::string("string:") + (kind == Kind::InhibitedTrue ? "changed" : "invalidated"),
         "int32:" + std::to_string(count), "double:" + std::to_string(seconds)});
}

// Empty until the whole line is there. Without the check for the newline, a log caught at "flooded
// 12" while "flooded 1200" is being written would give 12.
std::optional<int> NotificationFlood::sent() const {
    const std::string log = ReadFile(dir_.file("flood.log")).value_or("");
    const std::size_t at = log.find("flooded ");
    if (at == std::string::npos || log.find('\n', at) == std::string::npos) return std::nullopt;
    // 8 is the length of "flooded "; stoi stops at the end of the number, so the rest of the log
    // does no harm.
    return std::stoi(log.substr(at + 8));
}

// The newline in the pattern keeps a line "call GetAll" from being counted as a Get.
int NotificationFlood::getsTaken() const {
    const std::string log = ReadFile(dir_.file("flood.log")).value_or("");
    int calls = 0;
    for (std::size_t at = log.find("call Get\n"); at != std::string::npos;
         at = log.find("call Get\n", at + 1))
        ++calls;
    return calls;
}

// Lets a test take the service off the bus early. The reset makes the later call from the
// destructor do nothing.
void DesktopStandIn::Stop() {
    if (!process_) return;
    process_->Signal(SIGTERM);
    process_->WaitExit(5s);
    process_.reset();
}

NotificationStandIn::NotificationStandIn(const PrivateSessionBus& bus,
                                         const std::string& capabilities)
    : bus_(bus) {
    process_ =
        StartScript(bus, "notification-stand-in.py", {capabilities}, dir_.file("server.log"));
    ready_ = PrintedReady(dir_.file("server.log"));
}

NotificationStandIn::~NotificationStandIn() {
    process_->Signal(SIGTERM);
    process_->WaitExit(5s);
}

// Returns the complete lines that begin with '{', in log order, and skips others such as "ready".
// From "ready\n{a}\n{b" it returns only "{a}"; the rest appears in a later call, once its newline
// is written.
std::vector<std::string> NotificationStandIn::Calls() const {
    std::vector<std::string> calls;
    const std::string log = ReadFile(dir_.file("server.log")).value_or("");
    std::size_t at = 0;
    while (at < log.size()) {
        const std::size_t end = log.find('\n', at);
        if (end == std::string::npos) break;  // a line still being written
        if (log[at] == '{') calls.push_back(log.substr(at, end - at));
        at = end + 1;
    }
    return calls;
}

bool NotificationStandIn::InvokeAction(uint32_t id, const std::string& key) const {
    return bus_.Send({"--dest=org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                      "org.vigilo.Test.InvokeAction", "uint32:" + std::to_string(id),
                      "string:" + key});
}

// The rule section applies to notifications whose desktop entry is vigilo and gives them their own
// format. A summary S with body B then reads "entry=vigilo|S|B", which shows that the program sent
// the right desktop entry.
Dunst::Dunst(const PrivateSessionBus& bus, const std::string& display) : bus_(bus) {
    WriteFile(dir_.file("dunstrc"),
              "[global]\n"
              "markup = full\n"
              "[vigilo_entry]\n"
              "desktop_entry = vigilo\n"
              "format = \"entry=vigilo|%s|%b\"\n");
    ChildProcess::Options options;
    options.argv = {ChildProcess::Find("dunst"), "-config", dir_.file("dunstrc")};
    options.environment = bus.environment();
    // Set after the copy, so that the given display replaces any that the bus environment names.
    options.environment["DISPLAY"] = display;
    options.outputFile = dir_.file("dunst.log");
    process_ = std::make_unique<ChildProcess>(options);
    // dunst is no script of ours that prints "ready", so the bus is asked instead: GetNameOwner
    // returns an error until somebody owns the notification name.
    ready_ = WaitFor(
        [&] {
            return bus_.Send({"--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus.GetNameOwner",
                              "string:org.freedesktop.Notifications"});
        },
        30s, nullptr, 50ms);
}

Dunst::~Dunst() {
    Stop();
}

void Dunst::Stop() {
    if (!process_) return;
    process_->Signal(SIGTERM);
    process_->WaitExit(5s);
    process_.reset();
}

// dunstctl finds dunst over the session bus, so it needs this bus's environment to reach this
// instance.
std::optional<std::string> Dunst::Control(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv{ChildProcess::Find("dunstctl")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return ChildProcess::Run(argv, bus_.environment());
}

// Adds those on the screen to those still queued, so "1" and "2" give 3 and a notification held
// back by dunst is not missed. -1 means that dunst could not be asked or gave no number, which
// keeps a failure apart from 0.
int Dunst::Shown() const {
    const auto displayed = Control({"count", "displayed"});
    const auto waiting = Control({"count", "waiting"});
    if (!displayed || !waiting) return -1;
    try {
        return std::stoi(*displayed) + std::stoi(*waiting);
    } catch (const std::exception&) {
        return -1;
    }
}

bool Dunst::DefaultAction() const {
    return Control({"action", "0"}).has_value();
}

bool Dunst::CloseAll() const {
    return Control({"close-all"}).has_value();
}

// An empty string means that dunstctl failed or printed nothing.
std::string Dunst::History() const {
    return Control({"history"}).value_or("");
}

}  // namespace vigilo::test
