// Vigilo as part of the desktop session, seen from outside: the real program
// started hidden, as at login, under a private X server whose tray host is
// there, comes late or never comes; later starts in the same folder; and the
// start-at-login entry launched the way a session launches it.

#include <gtest/gtest.h>

#include <signal.h>

#include <QString>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/desktop/AutostartEntry.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DataFileImages.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/ProgramUnderX.h"
#include "tests/support/TempDir.h"
#include "tests/support/XServer.h"

namespace vigilo::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kTitle = "^Vigilo v.0.4$";
constexpr const char* kChecker = "/forums/post_test.php";

// Gone, or a zombie nobody has reaped yet: the program is no child of ours.
bool Ended(pid_t pid) {
    const std::optional<std::string> stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    const auto close = stat->rfind(')');
    return close == std::string::npos || stat->substr(close + 2, 1) == "Z";
}

class LoginEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        checker_.setHandler(kChecker, [](const LocalHttpServer::Request&) {
            return LocalHttpServer::Reply{200, "10"};
        });
        WriteFile(data_.file("setup.dat"), SetupFile(checker_.url(kChecker)));
        WriteFile(data_.file("posts.dat"), Record("Topic", 3, 101, 10, 10));
    }

    std::unique_ptr<ChildProcess> Start(std::vector<std::string> argv, const std::string& log,
                                        std::map<std::string, std::string> environment = {}) {
        UnderX how;
        how.argv = std::move(argv);
        how.runtimeDir = runtime_.path();
        how.directory = data_.path();
        how.outputFile = runtime_.file(log);
        how.environment = std::move(environment);
        return StartUnderX(x_, how);
    }
    std::unique_ptr<ChildProcess> StartVigilo(const std::vector<std::string>& options,
                                              const std::string& log,
                                              std::map<std::string, std::string> environment = {}) {
        std::vector<std::string> argv{VIGILO_BINARY};
        argv.insert(argv.end(), options.begin(), options.end());
        return Start(std::move(argv), log, std::move(environment));
    }

    std::string Log(const std::string& name) const {
        return ReadFile(runtime_.file(name)).value_or("");
    }
    bool MainWindowShown() const {
        return !x_.Run({"xdotool", "search", "--onlyvisible", "--name", kTitle}).empty();
    }
    bool Polled() const {
        for (const auto& request : checker_.requests())
            if (request.query == "post_id=101&how_many") return true;
        return false;
    }

    XServer x_;
    TempDir runtime_;
    TempDir data_;
    LocalHttpServer checker_;
};

TEST_F(LoginEndToEnd, AHiddenStartShowsOnlyTheTrayIconAndLaterStartsFindIt) {
    x_.StartTray();
    auto vigilo = StartVigilo({"--hidden"}, "first.log");
    ASSERT_TRUE(WaitFor([&] { return TrayIconDocked(x_) && Polled(); }, 60s, vigilo.get()))
        << Log("first.log");
    EXPECT_FALSE(MainWindowShown());

    // Another hidden start (a second login entry, say) ends at once and
    // leaves the running one in the tray.
    auto hiddenAgain = StartVigilo({"--hidden"}, "second.log");
    const std::optional<int> status = hiddenAgain->WaitExit(30s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << Log("second.log");
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(MainWindowShown());

    // A plain start brings the window forward, as ever.
    auto plain = StartVigilo({}, "third.log");
    const std::optional<int> plainStatus = plain->WaitExit(30s);
    ASSERT_TRUE(plainStatus.has_value());
    EXPECT_EQ(*plainStatus, 0) << Log("third.log");
    EXPECT_FALSE(WaitForWindow(x_, kTitle, 30s, vigilo.get()).empty()) << Log("first.log");
    Terminate(*vigilo, Log("first.log"));
}

TEST_F(LoginEndToEnd, ATrayThatComesLateGetsTheIcon) {
    auto vigilo = StartVigilo({"--hidden"}, "vigilo.log");
    ASSERT_TRUE(WaitFor([&] { return Polled(); }, 60s, vigilo.get())) << Log("vigilo.log");
    std::this_thread::sleep_for(3s);
    EXPECT_FALSE(MainWindowShown());
    x_.StartTray();
    EXPECT_TRUE(WaitFor([&] { return TrayIconDocked(x_); }, 20s, vigilo.get()))
        << x_.Run({"xwininfo", "-root", "-tree"});
    EXPECT_FALSE(MainWindowShown()) << "the window stays in the tray";
    Terminate(*vigilo, Log("vigilo.log"));
}

// The program's top-level windows on the screen, topmost first: the root's
// children in stacking order (xwininfo lists them from the top), only those
// of the program's class that are mapped.
struct ShownWindow {
    std::string id;
    std::string name;
};
std::vector<ShownWindow> ProgramWindowsTopFirst(const XServer& x) {
    std::vector<ShownWindow> shown;
    std::istringstream children(x.Run({"xwininfo", "-root", "-children"}));
    for (std::string line; std::getline(children, line);) {
        const auto id = line.find("0x");
        if (id == std::string::npos || line.find("(\"vigilo\" \"Vigilo\")") == std::string::npos)
            continue;
        ShownWindow window;
        window.id = line.substr(id, line.find(' ', id) - id);
        const auto name = line.find('"');
        window.name = line.substr(name + 1, line.find("\":", name) - name - 1);
        if (x.Run({"xwininfo", "-id", window.id}).find("IsViewable") != std::string::npos)
            shown.push_back(window);
    }
    return shown;
}

// Where the program's icon sits in trayer's panel: its centre on the screen.
std::optional<std::pair<int, int>> TrayIconCentre(const XServer& x) {
    std::istringstream tree(x.Run({"xwininfo", "-root", "-tree"}));
    for (std::string line; std::getline(tree, line);) {
        if (line.find("(\"vigilo\" \"Vigilo\")  22x22") == std::string::npos) continue;
        // "... 22x22+0+0  +1001+745": the last two numbers are the absolute place.
        int left = 0, top = 0;
        if (std::sscanf(line.c_str() + line.rfind(" +"), " +%d+%d", &left, &top) == 2)
            return std::pair{left + 11, top + 11};
    }
    return std::nullopt;
}

// Without a window manager nothing keeps a menu above other windows: a right
// click on the icon brings the window forward and opens the tray menu, and
// the menu must stay on top of the window, whether the window was hidden in
// the tray or already shown.
TEST_F(LoginEndToEnd, ARightClickOnTheTrayIconOpensTheMenuAboveTheWindow) {
    auto vigilo = StartVigilo({"--hidden"}, "vigilo.log");
    ASSERT_TRUE(WaitFor([&] { return Polled(); }, 60s, vigilo.get())) << Log("vigilo.log");
    x_.StartTray();
    ASSERT_TRUE(WaitFor([&] { return TrayIconDocked(x_); }, 20s, vigilo.get()))
        << x_.Run({"xwininfo", "-root", "-tree"});
    const std::optional<std::pair<int, int>> icon = TrayIconCentre(x_);
    ASSERT_TRUE(icon.has_value()) << x_.Run({"xwininfo", "-root", "-tree"});

    for (const char* when : {"hidden", "shown"}) {
        SCOPED_TRACE(std::string("the window was ") + when);
        x_.Run({"xdotool", "mousemove", "--sync", std::to_string(icon->first),
                std::to_string(icon->second), "click", "3"});
        // The window and the menu, then a moment for any late restacking.
        WaitFor([&] { return ProgramWindowsTopFirst(x_).size() >= 2; }, 10s, vigilo.get());
        std::this_thread::sleep_for(1s);
        const std::vector<ShownWindow> shown = ProgramWindowsTopFirst(x_);
        EXPECT_TRUE(MainWindowShown());
        EXPECT_EQ(shown.size(), 2u) << "the window and the menu\n"
                                    << x_.Run({"xwininfo", "-root", "-children"});
        if (shown.size() == 2) {
            EXPECT_EQ(shown[1].name, "Vigilo v.0.4");
            EXPECT_NE(shown[0].name, "Vigilo v.0.4") << "the menu must be above the main window";
        }
        // Escape closes the menu; the window stays.
        x_.Run({"xdotool", "key", "Escape"});
        EXPECT_TRUE(WaitFor([&] { return ProgramWindowsTopFirst(x_).size() == 1; }, 20s))
            << x_.Run({"xwininfo", "-root", "-children"});
    }
    Terminate(*vigilo, Log("vigilo.log"));
}

TEST_F(LoginEndToEnd, WithoutATrayTheWindowGoesToTheTaskbarOnceTheWaitIsOver) {
    auto vigilo = StartVigilo({"--hidden"}, "vigilo.log", {{"VIGILO_TRAY_WAIT_MS", "3000"}});
    ASSERT_TRUE(WaitFor([&] { return Polled(); }, 60s, vigilo.get())) << Log("vigilo.log");
    EXPECT_FALSE(MainWindowShown()) << "no window while the wait lasts";
    const std::string window = WaitForWindow(x_, kTitle, 30s, vigilo.get());
    ASSERT_FALSE(window.empty()) << Log("vigilo.log");
    // Asked to start iconic, with its taskbar button.
    EXPECT_NE(x_.Run({"xprop", "-id", window, "WM_HINTS"}).find("Iconic"), std::string::npos);
    EXPECT_EQ(x_.Run({"xprop", "-id", window, "_NET_WM_STATE"}).find("SKIP_TASKBAR"),
              std::string::npos);
    Terminate(*vigilo, Log("vigilo.log"));
}

TEST_F(LoginEndToEnd, TheStartAtLoginEntryStartsVigiloHiddenInItsFolder) {
    x_.StartTray();
    const QByteArray text =
        AutostartEntryText(QString::fromUtf8(VIGILO_BINARY), QString::fromStdString(data_.path()));
    const std::string entry = runtime_.file("vigilo.desktop");
    WriteFile(entry, text.toStdString());

    // Launched from another folder: the entry itself names the data folder.
    UnderX how;
    how.argv = {ChildProcess::Find("gio"), "launch", entry};
    how.runtimeDir = runtime_.path();
    how.directory = runtime_.path();
    how.outputFile = runtime_.file("gio.log");
    auto launcher = StartUnderX(x_, how);
    ASSERT_TRUE(WaitFor([&] { return TrayIconDocked(x_) && Polled(); }, 60s)) << Log("gio.log");
    EXPECT_FALSE(MainWindowShown());

    // The one it started holds the folder: a plain start brings its window,
    // whose process is then ended.
    auto plain = StartVigilo({}, "plain.log");
    ASSERT_EQ(plain->WaitExit(30s), std::optional<int>(0)) << Log("plain.log");
    const std::string window = WaitForWindow(x_, kTitle, 30s);
    ASSERT_FALSE(window.empty());
    std::istringstream pidText(x_.Run({"xdotool", "getwindowpid", window}));
    pid_t pid = 0;
    ASSERT_TRUE(pidText >> pid);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_TRUE(WaitFor([&] { return Ended(pid); }, 60s));
    launcher->WaitExit(10s);
}

}  // namespace
}  // namespace vigilo::test
