/*
 * Starts a program against the test X server and polls until it shows what a test waits for.
 * ProgramIn fills an UnderX, which StartUnderX turns into the options of a ChildProcess, with the
 * variables from EnvironmentUnderX. WaitForWindow runs on WaitFor, which gives up early when the
 * watched process has ended. Terminate closes the run and reports through gtest.
 */
#include "tests/support/ProgramUnderX.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <sstream>
#include <stdexcept>
#include <thread>

namespace vigilo::test {

UnderX ProgramIn(const std::string& binary, const TempDir& runtime, const TempDir& data) {
    UnderX how;
    how.argv = {binary};
    how.runtimeDir = runtime.path();
    how.ownHomes = true;
    how.directory = data.path();
    how.outputFile = runtime.file("vigilo.log");
    return how;
}

std::map<std::string, std::string> EnvironmentUnderX(const XServer& x, const UnderX& how) {
    std::map<std::string, std::string> environment{{"DISPLAY", x.display()},
                                                   {"QT_QPA_PLATFORM", "xcb"},
                                                   {"XDG_RUNTIME_DIR", how.runtimeDir},
                                                   {"DBUS_SESSION_BUS_ADDRESS", ""},
                                                   {"XDG_CURRENT_DESKTOP", ""}};
    if (how.ownHomes) {
        environment["XDG_CONFIG_HOME"] = how.runtimeDir + "/config";
        environment["XDG_DATA_HOME"] = how.runtimeDir + "/data";
    }
    if (!how.browser.empty()) environment["BROWSER"] = how.browser;
    // Assigned rather than inserted, so that a test's value replaces one set above: the address
    // from PrivateSessionBus::environment() takes the place of the empty DBUS_SESSION_BUS_ADDRESS.
    for (const auto& [name, value] : how.environment) environment[name] = value;
    return environment;
}

std::unique_ptr<ChildProcess> StartUnderX(const XServer& x, const UnderX& how) {
    // Qt refuses a runtime folder that others may enter.
    if (::chmod(how.runtimeDir.c_str(), 0700) != 0)
        throw std::runtime_error("cannot make " + how.runtimeDir + " private");
    ChildProcess::Options options;
    options.argv = how.argv;
    options.environment = EnvironmentUnderX(x, how);
    options.directory = how.directory;
    options.outputFile = how.outputFile;
    return std::make_unique<ChildProcess>(options);
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit,
             ChildProcess* process, std::chrono::milliseconds step) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tried before the clock and the process, so one that already holds gives
    // true even with a zero limit.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        // A zero wait only asks whether the process has ended.
        if (process && process->WaitExit(std::chrono::milliseconds(0))) return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

std::string WaitForWindow(const XServer& x, const std::string& pattern,
                          std::chrono::milliseconds limit, ChildProcess* process,
                          std::chrono::milliseconds step) {
    std::string id;
    WaitFor(
        [&] {
            std::istringstream found(
                x.Run({"xdotool", "search", "--onlyvisible", "--name", pattern}));
            // Reads the first word only, so of several matching ids the first is kept; no output
            // leaves `id` empty and the polling goes on.
            found >> id;
            return !id.empty();
        },
        limit, process, step);
    return id;
}

bool TrayIconDocked(const XServer& x) {
    const std::string tree = x.Run({"xwininfo", "-root", "-tree"});
    const auto panel = tree.find("(\"panel\" \"trayer\")");
    // Searching from the panel's entry onwards ignores an icon listed before it.
    return panel != std::string::npos &&
           tree.find("(\"vigilo\" \"Vigilo\")  22x22", panel) != std::string::npos;
}

// A failed ASSERT leaves only this function, so the caller goes on. The log is read only when the
// status is not 0.
void Terminate(ChildProcess& program, const std::function<std::string()>& log) {
    ASSERT_TRUE(program.Signal(SIGTERM));
    const std::optional<int> status = program.WaitExit(std::chrono::seconds(60));
    ASSERT_TRUE(status.has_value()) << "still running after SIGTERM";
    EXPECT_EQ(*status, 0) << log();
}

void Terminate(ChildProcess& program, const std::string& log) {
    Terminate(program, [&log] { return log; });
}

}  // namespace vigilo::test
