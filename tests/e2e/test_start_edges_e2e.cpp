// The real program at the edges of its start: no display it can use, no
// session bus address, and a session bus whose tray watcher is activatable
// but never comes. Each ends as the program chooses, never by an abort or a
// signal's default action, and nothing starts dbus-launch.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/ProgramUnderX.h"
#include "tests/support/TempDir.h"
#include "tests/support/XServer.h"

namespace vigilo::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kTitle = "Vigilo v.0.4";
const std::string kWatcher = "org.kde.StatusNotifierWatcher";

bool FolderEmpty(const TempDir& folder) {
    return std::filesystem::is_empty(folder.path());
}

struct NoDisplayCase {
    const char* name;
    std::vector<std::string> arguments;
    // Changes to the test's environment; an empty value removes the name.
    // ":x" stands for the test's own X server.
    std::map<std::string, std::string> environment;
};

void PrintTo(const NoDisplayCase& c, std::ostream* os) {
    *os << c.name;
}

class NoUsableDisplay : public ::testing::TestWithParam<NoDisplayCase> {};

TEST_P(NoUsableDisplay, OneLineStatusOneAndNoFileTouched) {
    const NoDisplayCase& c = GetParam();
    XServer x;
    TempDir runtime;
    TempDir data;
    ChildProcess::Options options;
    options.argv = {VIGILO_BINARY};
    options.argv.insert(options.argv.end(), c.arguments.begin(), c.arguments.end());
    options.environment = {{"QT_QPA_PLATFORM", ""},
                           {"DISPLAY", ""},
                           {"WAYLAND_DISPLAY", ""},
                           {"XDG_SESSION_TYPE", ""},
                           {"XDG_RUNTIME_DIR", runtime.path()},
                           {"HOME", runtime.path()}};
    for (auto [name, value] : c.environment)
        options.environment[name] = value == ":x" ? x.display() : value;
    options.directory = data.path();
    options.outputFile = runtime.file("vigilo.log");
    ChildProcess vigilo(options);
    const std::optional<int> status = vigilo.WaitExit(30s);
    const std::string log = ReadFile(runtime.file("vigilo.log")).value_or("");

    ASSERT_TRUE(status.has_value()) << "still running: " << log;
    EXPECT_EQ(*status, 1) << log;
    EXPECT_EQ(log.rfind("vigilo: cannot open a display: ", 0), 0u) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_TRUE(FolderEmpty(data)) << "a file was made in the data folder";
}

INSTANTIATE_TEST_SUITE_P(
    Edges, NoUsableDisplay,
    ::testing::Values(
        NoDisplayCase{"NeitherDisplayNorWayland", {}, {}},
        NoDisplayCase{"AnXServerThatIsNotThere", {}, {{"DISPLAY", ":999"}}},
        NoDisplayCase{"AWaylandSocketThatIsNotThere",
                      {},
                      {{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", "wayland-none"}}},
        NoDisplayCase{
            "APlatformThatDoesNotExist", {"-platform", "nonexistent"}, {{"DISPLAY", ":x"}}}),
    [](const auto& info) { return std::string(info.param.name); });

class StartEdges : public ::testing::Test {
protected:
    std::string Log(const std::string& name) const {
        return ReadFile(runtime_.file(name)).value_or("");
    }

    XServer x_;
    TempDir runtime_;
    TempDir data_;
};

// The harness leaves DBUS_SESSION_BUS_ADDRESS unset. Traced with strace:
// no dbus-launch is ever run, and the program still starts and ends as always.
TEST_F(StartEdges, WithoutASessionBusAddressNoDbusLaunchIsRun) {
    const std::string strace = ChildProcess::Find("strace");
    if (strace.empty()) GTEST_SKIP() << "strace is not installed";
    UnderX how;
    how.argv = {strace,       "-f", "-e", "trace=execve", "-o", runtime_.file("trace.log"),
                VIGILO_BINARY};
    how.runtimeDir = runtime_.path();
    how.ownHomes = true;
    how.directory = data_.path();
    how.outputFile = runtime_.file("vigilo.log");
    // LeakSanitizer cannot work under ptrace and would fail the traced end.
    how.environment["ASAN_OPTIONS"] = "detect_leaks=0";
    auto traced = StartUnderX(x_, how);
    ASSERT_FALSE(WaitForWindow(x_, kTitle, 60s, traced.get()).empty())
        << Log("vigilo.log") << Log("trace.log");

    // strace -f names each line by its process: the program's is the one
    // that ran VIGILO_BINARY.
    pid_t program = 0;
    std::istringstream lines(Log("trace.log"));
    for (std::string line; std::getline(lines, line);)
        if (line.find(std::string("execve(\"") + VIGILO_BINARY) != std::string::npos) {
            program = static_cast<pid_t>(std::stol(line));
            break;
        }
    ASSERT_GT(program, 0) << Log("trace.log");
    ASSERT_EQ(::kill(program, SIGTERM), 0);
    const std::optional<int> status = traced->WaitExit(60s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << Log("vigilo.log");

    const std::string trace = Log("trace.log");
    std::size_t launches = 0;
    for (std::size_t at = trace.find("dbus-launch"); at != std::string::npos;
         at = trace.find("dbus-launch", at + 1))
        ++launches;
    std::cout << "dbus-launch in the trace: " << launches << " times\n";
    EXPECT_EQ(launches, 0u) << trace;
}

// A session bus that can start a tray watcher which never takes its name:
// asking it with auto-start would hold the window for D-Bus's 25 seconds.
// The watcher is never started, and the window comes before the bus's
// limit would have run out.
TEST_F(StartEdges, ATrayWatcherThatNeverComesIsNeverStarted) {
    PrivateSessionBus bus({}, {kWatcher});
    UnderX how = ProgramIn(VIGILO_BINARY, runtime_, data_);
    how.environment = bus.environment();
    const auto started = std::chrono::steady_clock::now();
    auto vigilo = StartUnderX(x_, how);
    ASSERT_FALSE(WaitForWindow(x_, kTitle, 60s, vigilo.get()).empty()) << Log("vigilo.log");
    std::cout << "window after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - started)
                     .count()
              << " ms\n";
    EXPECT_FALSE(bus.Activated(kWatcher)) << "the tray watcher was started";

    ASSERT_TRUE(vigilo->Signal(SIGTERM));
    const std::optional<int> status = vigilo->WaitExit(60s);
    ASSERT_TRUE(status.has_value()) << "still running after SIGTERM";
    EXPECT_EQ(*status, 0) << Log("vigilo.log");
    EXPECT_FALSE(bus.Activated(kWatcher)) << "the tray watcher was started on the way out";
}

// A tray watcher that runs but never answers: Qt's tray waits for its
// answer. A SIGTERM in that wait ends the program through its closing
// sequence, never by the signal's default action.
TEST_F(StartEdges, ASigtermWhileTheTrayWaitsForAServiceEndsTheProgramCleanly) {
    PrivateSessionBus bus;
    SilentService watcher(bus, kWatcher);
    ASSERT_TRUE(watcher.ready());
    UnderX how = ProgramIn(VIGILO_BINARY, runtime_, data_);
    how.environment = bus.environment();
    auto vigilo = StartUnderX(x_, how);
    ASSERT_TRUE(WaitFor([&] { return watcher.callsTaken() > 0; }, 20s, vigilo.get()))
        << "nothing asked the tray watcher: " << Log("vigilo.log");
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(vigilo->Signal(SIGTERM));
    const std::optional<int> status = vigilo->WaitExit(60s);
    std::cout << "ended "
              << std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - asked)
                     .count()
              << " ms after the SIGTERM\n";
    ASSERT_TRUE(status.has_value()) << "still running after SIGTERM";
    EXPECT_EQ(*status, 0) << "not through the closing sequence: " << Log("vigilo.log");
}

}  // namespace
}  // namespace vigilo::test
