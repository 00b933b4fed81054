/*
 * Starts PulseAudio with its files in a temporary folder, asks it with pactl until it answers, and
 * then keeps "pactl subscribe" running with its output in a log. That log is the only record of
 * streams, so counting them means searching its text. When a tool is missing or the server does
 * not answer in time, the object exists but is not ready.
 */
#include "tests/support/PrivatePulseAudio.h"

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/Files.h"

namespace vigilo::test {

namespace {

using namespace std::chrono_literals;

}  // namespace

PrivatePulseAudio::PrivatePulseAudio() {
    // By convention XDG_RUNTIME_DIR is open to its owner only, hence the mode set below.
    const std::string runtime = dir_.file("runtime");
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    // Its own HOME and runtime folder: no cookie, configuration or socket of
    // the user's desktop is touched. Anyone on the socket may play.
    const std::map<std::string, std::string> environment{{"HOME", dir_.path()},
                                                         {"XDG_RUNTIME_DIR", runtime},
                                                         {"XDG_CONFIG_HOME", dir_.file("config")},
                                                         {"DBUS_SESSION_BUS_ADDRESS", ""},
                                                         {"DISPLAY", ""}};
    const std::string pulseaudio = ChildProcess::Find("pulseaudio");
    const std::string pactl = ChildProcess::Find("pactl");
    if (pulseaudio.empty() || pactl.empty()) return;
    ChildProcess::Options options;
    // -n skips the default script, so only the modules listed here load. Staying in the foreground
    // keeps the server a direct child that can be signalled, and the idle time of -1 stops it from
    // quitting while no client is connected.
    options.argv = {
        pulseaudio,
        "-n",
        "--daemonize=no",
        "--exit-idle-time=-1",
        "--use-pid-file=no",
        "--load=module-null-sink sink_name=null",
        "--load=module-native-protocol-unix auth-anonymous=1 socket=" + dir_.file("native"),
        "--load=module-always-sink"};
    options.environment = environment;
    options.outputFile = dir_.file("pulseaudio.log");
    server_ = std::make_unique<ChildProcess>(options);

    std::map<std::string, std::string> client = environment;
    client["PULSE_SERVER"] = server();
    // The deadline is checked between tries, so a last try begun just before it can add up to its
    // own 5 s.
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!ready_ && std::chrono::steady_clock::now() < end) {
        ready_ = ChildProcess::Run({pactl, "info"}, client, 5s).has_value();
        if (!ready_) std::this_thread::sleep_for(50ms);
    }
    if (!ready_) return;
    ChildProcess::Options subscribe;
    subscribe.argv = {pactl, "subscribe"};
    subscribe.environment = client;
    subscribe.outputFile = dir_.file("events.log");
    subscription_ = std::make_unique<ChildProcess>(subscribe);
    // pactl subscribes before it prints anything; one more round trip on
    // the server lets the subscription settle before the test plays.
    std::this_thread::sleep_for(200ms);
    ChildProcess::Run({pactl, "info"}, client, 5s);
}

// The subscriber goes first, while its server still runs. There is no server to end when the
// constructor found no tools.
PrivatePulseAudio::~PrivatePulseAudio() {
    subscription_.reset();
    if (server_) {
        server_->Signal(SIGTERM);
        server_->WaitExit(5s);
    }
}

// A line "Event 'new' on sink-input #7" adds one, while 'change' and 'remove' events for the same
// stream add nothing. A log that cannot be read counts as 0.
int PrivatePulseAudio::SinkInputsMade() const {
    const std::string events = ReadFile(dir_.file("events.log")).value_or("");
    int made = 0;
    const std::string wanted = "Event 'new' on sink-input";
    for (std::size_t at = events.find(wanted); at != std::string::npos;
         at = events.find(wanted, at + wanted.size()))
        ++made;
    return made;
}

}  // namespace vigilo::test
