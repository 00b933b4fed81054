// One Vigilo per data folder, seen from outside: the real program under a
// private X server with trayer as the tray host, started twice in one folder.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/ChildProcess.h"
#include "tests/support/DataFileImages.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/ProgramUnderX.h"
#include "tests/support/TempDir.h"
#include "tests/support/XServer.h"

namespace vigilo::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kTitle = "Vigilo v.0.4";
constexpr const char* kChecker = "/forums/post_test.php";

// A data folder's files as they stand, with their change times.
struct Snapshot {
    std::string posts, setup;
    struct timespec postsChanged {
    }, setupChanged{};

    static Snapshot Of(const TempDir& folder) {
        Snapshot s;
        s.posts = ReadFile(folder.file("posts.dat")).value_or("");
        s.setup = ReadFile(folder.file("setup.dat")).value_or("");
        struct stat st {};
        if (::stat(folder.file("posts.dat").c_str(), &st) == 0) s.postsChanged = st.st_mtim;
        if (::stat(folder.file("setup.dat").c_str(), &st) == 0) s.setupChanged = st.st_mtim;
        return s;
    }
    bool operator==(const Snapshot& o) const {
        return posts == o.posts && setup == o.setup &&
               postsChanged.tv_sec == o.postsChanged.tv_sec &&
               postsChanged.tv_nsec == o.postsChanged.tv_nsec &&
               setupChanged.tv_sec == o.setupChanged.tv_sec &&
               setupChanged.tv_nsec == o.setupChanged.tv_nsec;
    }
};

class SingleInstanceEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // Each folder watches a topic of its own, so the checker tells who asked.
        checker_.setHandler(kChecker, [](const LocalHttpServer::Request&) {
            return LocalHttpServer::Reply{200, "10"};
        });
        Prepare(data_, 101);
    }

    void Prepare(const TempDir& folder, uint32_t topic) {
        WriteFile(folder.file("setup.dat"), SetupFile(checker_.url(kChecker)));
        WriteFile(folder.file("posts.dat"), Record("Topic", 3, topic, 10, 10));
    }

    std::unique_ptr<ChildProcess> Start(const TempDir& folder, const std::string& log) {
        return Start(folder.path(), log);
    }
    std::unique_ptr<ChildProcess> Start(const std::string& folder, const std::string& log) {
        UnderX how;
        how.argv = {VIGILO_BINARY};
        how.runtimeDir = runtime_.path();
        how.directory = folder;
        how.outputFile = runtime_.file(log);
        return StartUnderX(x_, how);
    }

    std::string Log(const std::string& name) const {
        return ReadFile(runtime_.file(name)).value_or("");
    }

    // The X ids of the program's main windows now on the screen.
    std::set<std::string> VisibleWindows() const {
        std::set<std::string> ids;
        std::istringstream lines(x_.Run({"xdotool", "search", "--onlyvisible", "--name", kTitle}));
        for (std::string id; lines >> id;) ids.insert(id);
        return ids;
    }

    // Requests of the checker for one topic.
    std::size_t RequestsFor(uint32_t topic) const {
        const std::string query = "post_id=" + std::to_string(topic) + "&how_many";
        std::size_t n = 0;
        for (const auto& request : checker_.requests()) n += request.query == query;
        return n;
    }

    // What the close box does: the window manager's WM_DELETE_WINDOW.
    void CloseWindow(const std::string& id) const {
        xcb_connection_t* x = xcb_connect(x_.display().c_str(), nullptr);
        ASSERT_EQ(xcb_connection_has_error(x), 0);
        auto atom = [x](const char* name) {
            xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
                x, xcb_intern_atom(x, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
            const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
            free(reply);
            return value;
        };
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = static_cast<xcb_window_t>(std::stoul(id));
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(x, 0, event.window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(x);
        xcb_disconnect(x);
    }

    XServer x_;
    TempDir runtime_;
    TempDir data_;
    LocalHttpServer checker_;
};

TEST_F(SingleInstanceEndToEnd, ASecondStartBringsTheFirstBackFromTheTrayAndPollsNothing) {
    x_.StartTray();
    auto first = Start(data_, "first.log");
    std::set<std::string> windows;
    ASSERT_TRUE(WaitFor([&] { return !(windows = VisibleWindows()).empty(); }, 60s))
        << Log("first.log");
    const std::string window = *windows.begin();
    // Its first pass has asked for its topic and is over.
    ASSERT_TRUE(WaitFor([&] { return RequestsFor(101) == 1; }, 30s)) << Log("first.log");
    std::this_thread::sleep_for(500ms);

    // The close box hides the window into the tray. Qt drops a close that
    // comes while the window is still settling after its start (seen under
    // Xvfb in the first second or two): close again until it is hidden.
    ASSERT_TRUE(WaitFor([&] { return TrayIconDocked(x_); }, 30s)) << Log("first.log");
    ASSERT_TRUE(WaitFor(
        [&] {
            CloseWindow(window);
            return WaitFor([&] { return VisibleWindows().empty(); }, 1s);
        },
        20s));
    const Snapshot before = Snapshot::Of(data_);

    auto second = Start(data_, "second.log");
    const std::optional<int> status = second->WaitExit(20s);
    ASSERT_TRUE(status.has_value()) << "the second start keeps running";
    EXPECT_EQ(*status, 0) << Log("second.log");
    EXPECT_EQ(Log("second.log"), "");

    // The first window is back, the same one.
    EXPECT_TRUE(WaitFor([&] { return VisibleWindows() == std::set<std::string>{window}; }, 10s));
    // The second start asked the checker nothing and left the files alone.
    EXPECT_EQ(checker_.requests().size(), 1u);
    EXPECT_TRUE(Snapshot::Of(data_) == before);
    EXPECT_TRUE(first->WaitExit(0ms) == std::nullopt) << Log("first.log");

    // A start in another folder is an instance of its own and runs alongside.
    TempDir other;
    Prepare(other, 202);
    auto third = Start(other, "third.log");
    EXPECT_TRUE(WaitFor([&] { return RequestsFor(202) == 1; }, 30s)) << Log("third.log");
    EXPECT_TRUE(WaitFor([&] { return VisibleWindows().size() == 2; }, 30s)) << Log("third.log");
    EXPECT_EQ(RequestsFor(101), 1u);

    Terminate(*third, Log("third.log"));
    Terminate(*first, Log("first.log"));
}

TEST_F(SingleInstanceEndToEnd, AStartBesideAnInstanceThatDoesNotAnswerFailsWithoutPolling) {
    auto first = Start(data_, "first.log");
    ASSERT_TRUE(WaitFor([&] { return RequestsFor(101) == 1; }, 60s)) << Log("first.log");
    std::this_thread::sleep_for(500ms);
    const Snapshot before = Snapshot::Of(data_);

    // Stopped: it still holds the folder, but answers nobody.
    ASSERT_TRUE(first->Signal(SIGSTOP));
    auto second = Start(data_, "second.log");
    const std::optional<int> status = second->WaitExit(30s);
    ASSERT_TRUE(first->Signal(SIGCONT));
    ASSERT_TRUE(status.has_value()) << "the second start keeps running";
    EXPECT_NE(*status, 0);
    EXPECT_NE(Log("second.log").find("does not answer"), std::string::npos) << Log("second.log");
    EXPECT_EQ(checker_.requests().size(), 1u);
    EXPECT_TRUE(Snapshot::Of(data_) == before);

    Terminate(*first, Log("first.log"));
}

// A folder made under a Latin-1 or Windows-1251 locale: its name holds a byte
// that is not UTF-8. The program starts there, loads and saves its files and
// guards the folder like any other.
TEST_F(SingleInstanceEndToEnd, AFolderNameThatIsNotUtf8WorksLikeAnyOther) {
    const std::string folder = data_.file("caf\xe9");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string setup = SetupFile(checker_.url(kChecker));
    WriteFile(folder + "/setup.dat", setup);
    WriteFile(folder + "/posts.dat", Record("Topic", 3, 303, 7, 7));

    auto first = Start(folder, "first.log");
    // The stored 7 became the checker's 10, and the change was saved there.
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::string posts = ReadFile(folder + "/posts.dat").value_or("");
            return posts.size() == kRecord && Get32(posts, 263) == 10;
        },
        60s))
        << Log("first.log");

    auto second = Start(folder, "second.log");
    const std::optional<int> status = second->WaitExit(20s);
    ASSERT_TRUE(status.has_value()) << "the second start keeps running";
    EXPECT_EQ(*status, 0) << Log("second.log");
    // Nothing of the program's own to say (a leak checker's summary may follow).
    EXPECT_EQ(Log("second.log").find("vigilo:"), std::string::npos)
        << "the folder was not guarded: " << Log("second.log");
    EXPECT_EQ(RequestsFor(303), 1u);

    Terminate(*first, Log("first.log"));
    EXPECT_EQ(Log("first.log").find("vigilo:"), std::string::npos) << Log("first.log");
    EXPECT_EQ(ReadFile(folder + "/setup.dat"), setup);
    EXPECT_FALSE(ReadFile(folder + "/posts.dat.bad").has_value());
    EXPECT_FALSE(ReadFile(folder + "/setup.dat.bad").has_value());
}

}  // namespace
}  // namespace vigilo::test
