// "Экран для уведомлений" of the real program on a desktop of two monitors:
// the test X server is one 2304 x 1024 screen cut into two RandR monitors,
// "LEFT" at 0,0 1280x1024 and the primary "RIGHT" at 1280,0 1024x768 (below
// RIGHT is a strip that belongs to neither), as a desktop with two monitors
// of different sizes has them.

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/DataFileImages.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/ProgramUnderX.h"
#include "tests/support/TempDir.h"
#include "tests/support/XServer.h"

namespace vigilo::test {
namespace {

// Where the first notice of a column comes to rest: 263 pixels left of the
// monitor's right edge, its bottom 42 pixels above the monitor's bottom edge.
struct Place {
    int left;
    int top;
    bool operator==(const Place&) const = default;
};
constexpr Place kOnLeft{1280 - 263, 1024 - 190};
constexpr Place kOnRight{1280 + 1024 - 263, 768 - 190};

std::ostream& operator<<(std::ostream& out, const Place& p) {
    return out << "(" << p.left << ", " << p.top << ")";
}

class NoticeScreensEndToEnd : public ::testing::Test {
protected:
    NoticeScreensEndToEnd() : x_(2304, 1024) {}

    void SetUp() override {
        // The first monitor takes the server's one output, so that no third
        // monitor covers the whole screen.
        x_.Run({"xrandr", "--setmonitor", "LEFT", "1280/338x1024/270+0+0", "screen"});
        x_.Run({"xrandr", "--setmonitor", "*RIGHT", "1024/270x768/203+1280+0", "none"});
        const std::string monitors = x_.Run({"xrandr", "--listmonitors"});
        ASSERT_NE(monitors.find("Monitors: 2"), std::string::npos) << monitors;
        ASSERT_NE(monitors.find("*RIGHT 1024/270x768/203+1280+0"), std::string::npos) << monitors;

        checker_.setHandler("/forums/post_test.php", [this](const LocalHttpServer::Request& r) {
            return LocalHttpServer::Reply{
                200, r.query == "post_id=1345&how_many" ? std::to_string(replies_.load()) : "-1"};
        });
    }

    // One topic that has seen 5 replies; the checker says `replies_`.
    void StartVigilo(const std::string& screenChoice, unsigned interval = 300) {
        WriteFile(data_.file("setup.dat"),
                  SetupFile(checker_.url("/forums/post_test.php"), interval));
        WriteFile(data_.file("posts.dat"), Record("Topic", 3, 1345, 5, 5));
        if (!screenChoice.empty())
            WriteFile(data_.file("vigilo.ini"), "[notices]\nscreen=" + screenChoice + "\n");
        UnderX how = ProgramIn(VIGILO_BINARY, runtime_, data_);
        how.environment = {{"QT_QPA_PLATFORM", "xcb"}, {"XDG_SESSION_TYPE", "x11"}};
        vigilo_ = StartUnderX(x_, how);
    }

    void MovePointer(int x, int y) {
        x_.Run({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)});
    }

    // The resting place of the one notice on the screen that has not been
    // seen before; nothing when none comes to rest within the limit.
    std::optional<Place> NextNoticeAtRest(const std::string& notBefore = {}) {
        std::optional<Place> place;
        std::string last;
        const bool rested = WaitFor(
            [&] {
                for (const std::string& id : x_.WindowsNamed("^HintWnd$", true)) {
                    if (id == notBefore) continue;
                    const auto at = x_.GeometryOf(id);
                    if (!at) continue;
                    const Place now{at->left, at->top};
                    // At rest: the same place on two looks 200 ms apart.
                    if (id == last && place == now) return true;
                    last = id;
                    place = now;
                    return false;
                }
                return false;
            },
            std::chrono::seconds(60), vigilo_.get(), std::chrono::milliseconds(200));
        lastNotice_ = last;
        return rested ? place : std::nullopt;
    }

    std::string Log() const { return ReadFile(runtime_.file("vigilo.log")).value_or(""); }

    void TearDown() override {
        if (vigilo_) Terminate(*vigilo_, Log());
    }

    XServer x_;
    TempDir runtime_;
    TempDir data_;
    LocalHttpServer checker_;
    std::atomic<int> replies_{7};
    std::unique_ptr<ChildProcess> vigilo_;
    std::string lastNotice_;
};

struct ScreenCase {
    const char* name;
    std::string choice;  // vigilo.ini's [notices] screen; empty: no file
    int pointerX, pointerY;
    Place expected;
};

class ScreenChoice : public NoticeScreensEndToEnd,
                     public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(ScreenChoice, TheFirstNoticeRestsInTheFirstSlotOfTheChosenMonitor) {
    const ScreenCase& c = GetParam();
    MovePointer(c.pointerX, c.pointerY);
    StartVigilo(c.choice);
    const std::optional<Place> at = NextNoticeAtRest();
    ASSERT_TRUE(at.has_value()) << Log();
    EXPECT_EQ(*at, c.expected) << Log();
}

INSTANTIATE_TEST_SUITE_P(TwoMonitors, ScreenChoice,
                         ::testing::Values(
                             // No preference: the primary monitor, wherever the pointer is.
                             ScreenCase{"NoPreference", "", 300, 300, kOnRight},
                             ScreenCase{"Primary", "primary", 300, 300, kOnRight},
                             ScreenCase{"PointerOnTheLeft", "pointer", 300, 300, kOnLeft},
                             ScreenCase{"PointerOnTheRight", "pointer", 1500, 300, kOnRight},
                             // Below the smaller monitor: on neither, so the primary.
                             ScreenCase{"PointerOffEveryMonitor", "pointer", 1500, 900, kOnRight},
                             ScreenCase{"NamedLeft", "LEFT", 1500, 300, kOnLeft},
                             ScreenCase{"NamedRight", "RIGHT", 300, 300, kOnRight},
                             // A monitor that is not plugged in today: the primary.
                             ScreenCase{"NamedButGone", "HDMI-2", 300, 300, kOnRight}),
                         [](const auto& info) { return std::string(info.param.name); });

// The chosen monitor is unplugged while the program runs: the next notice
// opens on the primary one.
TEST_F(NoticeScreensEndToEnd, AMonitorUnpluggedWhileRunningSendsTheNextNoticeToThePrimary) {
    MovePointer(1500, 300);
    StartVigilo("LEFT", 2);
    std::optional<Place> at = NextNoticeAtRest();
    ASSERT_TRUE(at.has_value()) << Log();
    EXPECT_EQ(*at, kOnLeft);
    const std::string first = lastNotice_;

    // LEFT goes; the server's own monitor of its output comes back in its
    // place, covering the whole screen, and RIGHT stays primary.
    x_.Run({"xrandr", "--delmonitor", "LEFT"});
    const std::string monitors = x_.Run({"xrandr", "--listmonitors"});
    ASSERT_EQ(monitors.find("LEFT"), std::string::npos) << monitors;
    // Any click but a left one closes the notice, so the next begins a column.
    x_.Run({"xdotool", "mousemove", "--sync", std::to_string(kOnLeft.left + 130),
            std::to_string(kOnLeft.top + 74), "click", "3"});
    ASSERT_TRUE(WaitFor([&] { return x_.WindowsNamed("^HintWnd$", false).empty(); },
                        std::chrono::seconds(10), vigilo_.get()));

    replies_ = 8;
    at = NextNoticeAtRest(first);
    ASSERT_TRUE(at.has_value()) << Log();
    EXPECT_EQ(*at, kOnRight);
}

}  // namespace
}  // namespace vigilo::test
