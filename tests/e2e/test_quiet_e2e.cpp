// The real program under a private X server while the user is busy: no
// notice over a full-screen window, the change kept all the same, and the
// notice once the window leaves full screen; and a main window that answers
// a window manager's _NET_WM_PING throughout a burst of notices.

#include <gtest/gtest.h>

#include <signal.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/DataFileImages.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/ProgramUnderX.h"
#include "tests/support/TempDir.h"
#include "tests/support/WindowManagerPing.h"
#include "tests/support/XServer.h"

namespace vigilo::test {
namespace {

using namespace std::chrono_literals;

// A window of another program that the test's stand-in window manager has
// made active and full screen, with the properties a window manager sets.
class FullScreenWindow {
public:
    explicit FullScreenWindow(const std::string& display)
        : x_(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(x_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(x_)).data->root;
        window_ = xcb_generate_id(x_);
        xcb_create_window(x_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, 1024, 768, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_map_window(x_, window_);
        const uint32_t fullScreen = Atom("_NET_WM_STATE_FULLSCREEN");
        xcb_change_property(x_, XCB_PROP_MODE_REPLACE, window_, Atom("_NET_WM_STATE"),
                            XCB_ATOM_ATOM, 32, 1, &fullScreen);
        xcb_change_property(x_, XCB_PROP_MODE_REPLACE, root_, Atom("_NET_ACTIVE_WINDOW"),
                            XCB_ATOM_WINDOW, 32, 1, &window_);
        Sync();
    }
    ~FullScreenWindow() { xcb_disconnect(x_); }

    bool made() const { return !xcb_connection_has_error(x_) && window_ != 0; }
    // The window stays active, as a video player leaving full screen.
    void LeaveFullScreen() {
        xcb_delete_property(x_, window_, Atom("_NET_WM_STATE"));
        Sync();
    }

private:
    uint32_t Atom(const char* name) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(
                x_, xcb_intern_atom(x_, 0, static_cast<uint16_t>(std::strlen(name)), name),
                nullptr),
            &std::free);
        return reply ? reply->atom : 0;
    }
    void Sync() { std::free(xcb_get_input_focus_reply(x_, xcb_get_input_focus(x_), nullptr)); }

    xcb_connection_t* x_;
    xcb_window_t root_ = 0;
    xcb_window_t window_ = 0;
};

class QuietEndToEnd : public ::testing::Test {
protected:
    // Topics 1001 onwards, each two replies behind what the checker says.
    void Start(int topics, std::map<std::string, std::string> environment = {}) {
        std::string posts;
        for (int i = 0; i < topics; ++i)
            posts += Record("Topic", 3, 1001 + static_cast<uint32_t>(i), 5, 5);
        WriteFile(data_.file("posts.dat"), posts);
        checker_.setHandler("/forums/post_test.php", [](const LocalHttpServer::Request& r) {
            return LocalHttpServer::Reply{
                200, r.query.find("how_many") != std::string::npos ? "7" : "-1"};
        });
        WriteFile(data_.file("setup.dat"), SetupFile(checker_.url("/forums/post_test.php"), 300));
        UnderX how = ProgramIn(VIGILO_BINARY, runtime_, data_);
        how.environment = std::move(environment);
        vigilo_ = StartUnderX(x_, how);
    }

    std::vector<std::string> Notices(bool onlyVisible) const {
        return x_.WindowsNamed("^HintWnd$", onlyVisible);
    }

    bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        return test::WaitFor(done, limit, vigilo_.get(), 20ms);
    }
    void EndsOnSigterm() {
        test::Terminate(*vigilo_, [this] { return Log(); });
    }
    std::string Posts() const { return ReadFile(data_.file("posts.dat")).value_or(""); }
    std::string Log() const { return ReadFile(runtime_.file("vigilo.log")).value_or(""); }

    XServer x_;
    TempDir runtime_;
    TempDir data_;
    LocalHttpServer checker_;
    std::unique_ptr<ChildProcess> vigilo_;
};

TEST_F(QuietEndToEnd, NoNoticeOverAFullScreenWindowAndOneSoonAfterItLeavesFullScreen) {
    FullScreenWindow video(x_.display());
    ASSERT_TRUE(video.made());
    Start(1);

    // The change is kept as always: the count, the unseen mark.
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::string posts = Posts();
            return posts.size() == kRecord && Get32(posts, 263) == 7 && posts[538] == 1;
        },
        60s))
        << Log();
    // More than one look at the screen later, still no notice window at all.
    std::this_thread::sleep_for(2500ms);
    EXPECT_TRUE(Notices(false).empty()) << "a notice over the full-screen window";

    video.LeaveFullScreen();
    const auto left = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitFor([&] { return !Notices(true).empty(); }, 30s)) << Log();
    // Looked at once a second: about a second, with room for a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - left, 4s);
    EndsOnSigterm();
}

// The spacing widened to a second: a window that sleeps between notices
// would answer a ping only after up to a second; the bound is half of it.
TEST_F(QuietEndToEnd, TheMainWindowAnswersAWindowManagersPingThroughoutABurst) {
    constexpr int kNotices = 6;
    constexpr auto kSpacing = 1000ms;
    Start(kNotices, {{"VIGILO_NOTICE_SPACING_MS", std::to_string(kSpacing.count())}});
    const std::string window = WaitForWindow(x_, "^Vigilo v.0.4$", 60s, vigilo_.get());
    ASSERT_FALSE(window.empty()) << Log();
    WindowManagerPing ping(x_.display());
    ASSERT_TRUE(ping.connected());

    ASSERT_TRUE(WaitFor([&] { return !Notices(true).empty(); }, 60s)) << Log();
    // Pings one after another until the burst's last notice is due.
    const auto burstEnd = std::chrono::steady_clock::now() + (kNotices - 1) * kSpacing;
    std::chrono::microseconds longest{0};
    int answered = 0;
    while (std::chrono::steady_clock::now() < burstEnd) {
        const auto roundTrip = ping.RoundTrip(static_cast<uint32_t>(std::stoul(window)), 10s);
        ASSERT_TRUE(roundTrip.has_value()) << "a ping was never answered\n" << Log();
        longest = std::max(longest, *roundTrip);
        ++answered;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(WaitFor([&] { return Notices(false).size() == kNotices; }, 10s));
    EXPECT_GT(answered, 20);
    EXPECT_LT(longest, kSpacing / 2) << longest.count() << " µs";
    std::printf("longest _NET_WM_PING round trip during the burst: %.1f ms (%d pings)\n",
                static_cast<double>(longest.count()) / 1000, answered);
    EndsOnSigterm();
}

// Resident memory of a process, in kB (0 when it cannot be read).
long ResidentKb(pid_t pid) {
    const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status").value_or("");
    const std::size_t at = status.find("VmRSS:");
    return at == std::string::npos ? 0 : std::stol(status.substr(at + 6));
}

// A notification server that floods the session bus with PropertiesChanged
// {Inhibited: true} while a notice is held over a full-screen window (each
// look at the hold asks the X server): the program keeps answering, and a
// second start in its folder is handed over to it.
TEST_F(QuietEndToEnd, AFloodOfUnchangedInhibitedLeavesTheProgramAnswering) {
    PrivateSessionBus bus;
    NotificationFlood flood(bus);
    ASSERT_TRUE(flood.ready());
    FullScreenWindow video(x_.display());
    ASSERT_TRUE(video.made());
    Start(1, bus.environment());
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::string posts = Posts();
            return posts.size() == kRecord && Get32(posts, 263) == 7;
        },
        60s))
        << Log();
    // The first Get is never answered: past its limit, the hold is the window's.
    std::this_thread::sleep_for(2500ms);
    const long startKb = ResidentKb(vigilo_->pid());

    ASSERT_TRUE(flood.Start(NotificationFlood::Kind::InhibitedTrue, 1000000, 4));
    std::this_thread::sleep_for(1500ms);
    UnderX how = ProgramIn(VIGILO_BINARY, runtime_, data_);
    how.outputFile = runtime_.file("second.log");
    how.environment = bus.environment();
    const auto asked = std::chrono::steady_clock::now();
    auto second = StartUnderX(x_, how);
    const std::optional<int> status = second->WaitExit(30s);
    const auto handedOver = std::chrono::steady_clock::now() - asked;
    ASSERT_TRUE(WaitFor([&] { return flood.sent().has_value(); }, 60s));
    std::this_thread::sleep_for(1s);
    const long endKb = ResidentKb(vigilo_->pid());
    std::cout << "PropertiesChanged sent: " << *flood.sent() << ", second start handed over in "
              << std::chrono::duration_cast<std::chrono::milliseconds>(handedOver).count()
              << " ms, memory " << startKb << " -> " << endKb << " kB\n";

    ASSERT_TRUE(status.has_value()) << "the second start keeps running";
    EXPECT_EQ(*status, 0) << ReadFile(runtime_.file("second.log")).value_or("");
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The sanitizers keep freed memory aside: the bound is the plain build's.
    EXPECT_LE(endKb, 2 * startKb);
#endif
    EXPECT_TRUE(Notices(false).empty()) << "a notice over the full-screen window";
    EndsOnSigterm();
}

}  // namespace
}  // namespace vigilo::test
