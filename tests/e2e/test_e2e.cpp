// The real program, started as a user starts it: under a private X server,
// in a working directory holding its data files, with a checker on 127.0.0.1.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <QImage>
#include <sstream>
#include <thread>
#include <utility>

#include "tests/support/ChildProcess.h"
#include "tests/support/DataFileImages.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/ProgramUnderX.h"
#include "tests/support/TempDir.h"
#include "tests/support/XServer.h"

namespace vigilo::test {
namespace {

constexpr const char* kTitle = "Vigilo v.0.4";

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override { runtime_ = std::make_unique<TempDir>(); }

    void StartVigilo() {
        UnderX how;
        how.argv = {VIGILO_BINARY};
        how.runtimeDir = runtime_->path();
        how.directory = data_.path();
        how.outputFile = runtime_->file("vigilo.log");
        vigilo_ = StartUnderX(x_, how);
    }

    // The main window's X id, once it is on the screen.
    std::string WaitForWindow() {
        const std::string id = test::WaitForWindow(x_, kTitle, std::chrono::seconds(60),
                                                   vigilo_.get(), std::chrono::milliseconds(100));
        if (id.empty())
            if (const auto status = vigilo_->WaitExit(std::chrono::milliseconds(0)))
                ADD_FAILURE() << "vigilo ended with " << *status << ":\n" << Log();
        return id;
    }

    // The program watching one topic ("One", 101 in section 3) whose ten
    // replies the checker agrees with; the window's X id once it is shown.
    std::string StartWithOneTopic(LocalHttpServer& checker) {
        checker.setHandler("/forums/post_test.php", [](const LocalHttpServer::Request&) {
            return LocalHttpServer::Reply{200, "10"};
        });
        WriteFile(data_.file("setup.dat"), SetupFile(checker.url("/forums/post_test.php")));
        WriteFile(data_.file("posts.dat"), Record("One", 3, 101, 10, 10));
        StartVigilo();
        return WaitForWindow();
    }

    // SIGTERM ends the program through its closing sequence.
    void Terminate() {
        test::Terminate(*vigilo_, [this] { return Log(); });
    }

    std::string Log() const { return ReadFile(runtime_->file("vigilo.log")).value_or(""); }

    QImage Screenshot(const std::string& name) {
        const std::string path = runtime_->file(name);
        x_.Run({"import", "-window", "root", path});
        return QImage(QString::fromStdString(path));
    }

    XServer x_;
    std::unique_ptr<TempDir> runtime_;
    TempDir data_;
    std::unique_ptr<ChildProcess> vigilo_;
};

bool SkipsTaskbar(const std::string& netWmState) {
    return netWmState.find("_NET_WM_STATE_SKIP_TASKBAR") != std::string::npos;
}

TEST_F(EndToEnd, FirstStartWritesTheDefaultSettingsAndKeepsATaskbarButtonWithoutATray) {
    StartVigilo();
    const std::string window = WaitForWindow();
    ASSERT_FALSE(window.empty()) << Log();
    ASSERT_TRUE(WaitFor([&] { return ReadFile(data_.file("setup.dat")).has_value(); },
                        std::chrono::seconds(10)));
    const std::string setup = ReadFile(data_.file("setup.dat")).value_or("");
    EXPECT_EQ(setup.size(), 2442u);
    EXPECT_EQ(setup.substr(612, 5), std::string("name\0", 5));
    EXPECT_EQ(Get32(setup, 1979), 300u);
    // No tray host on this display: the window keeps its taskbar button.
    EXPECT_FALSE(SkipsTaskbar(x_.Run({"xprop", "-id", window, "_NET_WM_STATE"})));
    Terminate();
    EXPECT_FALSE(ReadFile(data_.file("posts.dat")).has_value())
        << "no topic was added, so there is no list to keep";
}

TEST_F(EndToEnd, WatchesTheListedTopicsFromTheTray) {
    // Topic 101 unchanged, 202 has five new replies, 303 is gone on the server.
    LocalHttpServer checker;
    checker.setHandler("/forums/post_test.php", [](const LocalHttpServer::Request& r) {
        if (r.query == "post_id=101&how_many") return LocalHttpServer::Reply{200, "10"};
        if (r.query == "post_id=202&how_many") return LocalHttpServer::Reply{200, "45"};
        return LocalHttpServer::Reply{200, "-1"};
    });
    WriteFile(data_.file("setup.dat"), SetupFile(checker.url("/forums/post_test.php")));
    WriteFile(data_.file("posts.dat"), Record("One", 3, 101, 10, 10) +
                                           Record("Two", 4, 202, 40, 40) +
                                           Record("Three", 5, 303, 7, 7));
    x_.StartTray();
    StartVigilo();
    const std::string window = WaitForWindow();
    ASSERT_FALSE(window.empty()) << Log();

    // Every change is written to posts.dat as the pass finds it.
    std::string posts;
    ASSERT_TRUE(WaitFor(
        [&] {
            posts = ReadFile(data_.file("posts.dat")).value_or("");
            return posts.size() == 3 * kRecord && Get32(posts, kRecord + 263) == 45 &&
                   Get32(posts, 2 * kRecord + 263) == 0xffffffffu;
        },
        std::chrono::seconds(30)))
        << Log();
    EXPECT_EQ(Get32(posts, 263), 10u);
    EXPECT_EQ(posts[538], 0);
    EXPECT_EQ(Get32(posts, kRecord + 267), 40u);  // what the user saw before
    EXPECT_EQ(posts[kRecord + 538], 1);           // unseen
    EXPECT_EQ(Get32(posts, 2 * kRecord + 267), 0xffffffffu);
    EXPECT_EQ(posts[2 * kRecord + 538], 0);

    // The tray icon docked in the tray host, and the window has no taskbar button.
    const std::string tree = x_.Run({"xwininfo", "-root", "-tree"});
    const auto panel = tree.find("(\"panel\" \"trayer\")");
    ASSERT_NE(panel, std::string::npos);
    EXPECT_NE(tree.find("(\"vigilo\" \"Vigilo\")  22x22", panel), std::string::npos) << tree;
    EXPECT_TRUE(SkipsTaskbar(x_.Run({"xprop", "-id", window, "_NET_WM_STATE"})));

    // On the screen: the unseen topic's row carries the warm unseen picture,
    // and the tray icon has turned from teal to the warm attention pulse.
    // The pass's notices slide up past the tray first; wait until they rest.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const QImage shot = Screenshot("watching.png");
    ASSERT_FALSE(shot.isNull());
    auto warm = [](QRgb p) { return qRed(p) > 150 && qRed(p) > qBlue(p) + 90; };
    auto teal = [](QRgb p) { return qBlue(p) > qRed(p) + 40 && qGreen(p) > qRed(p) + 20; };
    auto count = [&shot](QRect area, const std::function<bool(QRgb)>& is) {
        int n = 0;
        area = area.intersected(shot.rect());
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) n += is(shot.pixel(x, y));
        return n;
    };
    // The window is centred: 856 x 527 on 1024 x 768. The first column holds the row images.
    const QRect firstColumn(84, 120, 80, 200);
    EXPECT_GT(count(firstColumn, warm), 10);
    const QRect trayIcon(1000, 744, 24, 24);
    EXPECT_GT(count(trayIcon, warm), 60);
    EXPECT_LT(count(trayIcon, teal), 20);

    Terminate();
    // The closing sequence saved the list once more, unchanged.
    EXPECT_EQ(ReadFile(data_.file("posts.dat")).value_or(""), posts);
}

// A click on the settings value that is already current opens its editor
// only after the double-click interval. What is typed at once still belongs
// to that value: the grid must not jump to the row whose text begins with
// the first letter ("h" found "how_many") and take the rest there.
TEST_F(EndToEnd, TypingAtOnceAfterAClickOnTheCurrentValueSavesThatSetting) {
    LocalHttpServer checker;
    checker.setHandler("/forums/post_test.php", [](const LocalHttpServer::Request&) {
        return LocalHttpServer::Reply{200, "10"};
    });
    const std::string before = SetupFile(checker.url("/forums/post_test.php"));
    WriteFile(data_.file("setup.dat"), before);
    StartVigilo();
    const std::string window = WaitForWindow();
    ASSERT_FALSE(window.empty()) << Log();
    const std::optional<XServer::WindowGeometry> geometry = x_.GeometryOf(window);
    ASSERT_TRUE(geometry.has_value());

    // The value cell of "Адрес скрипта-чекера", the grid's first row, in the
    // window as it is laid out (856 x 527).
    const std::string x = std::to_string(geometry->left + 450);
    const std::string y = std::to_string(geometry->top + 306);
    x_.Run({"xdotool", "windowfocus", "--sync", window});
    // A first click makes it current and opens its editor; Escape closes it.
    x_.Run({"xdotool", "mousemove", "--sync", x, y, "click", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Run({"xdotool", "key", "Escape"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Clicked again and typed into at once, in one go; Enter keeps the value,
    // then Tab past the buttons to "Сохранить настройки" and Space.
    const std::string typed = "http://127.0.0.1:8791/c.php";
    x_.Run({"xdotool", "mousemove", "--sync", x, y, "click", "1", "type", "--delay", "30", typed});
    x_.Run({"xdotool", "key", "--delay", "50", "Return", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab",
            "space"});

    std::string after;
    ASSERT_TRUE(WaitFor(
        [&] {
            after = ReadFile(data_.file("setup.dat")).value_or("");
            return after.size() == before.size() && after != before;
        },
        std::chrono::seconds(20)))
        << "nothing was saved\n"
        << Log();
    EXPECT_EQ(FieldAt(after, 0, 512), typed);
    // Every other field of setup.dat as it was, byte for byte.
    const std::pair<std::size_t, std::size_t> others[] = {
        {512, 100},  {612, 100},  {712, 100}, {812, 512},  {1324, 100}, {1424, 100}, {1524, 100},
        {1624, 100}, {1724, 255}, {1979, 4},  {1983, 255}, {2238, 4},   {2242, 100}, {2342, 100}};
    for (const auto& [at, width] : others)
        EXPECT_EQ(after.compare(at, width, before, at, width), 0)
            << "the field at " << at << " changed to \"" << FieldAt(after, at, width) << "\"";
    Terminate();
}

// "Удалить пост" writes the list at once: a crash right after it must not
// bring the topic back at the next start.
TEST_F(EndToEnd, ADeletedTopicStaysDeletedAfterACrash) {
    LocalHttpServer checker;
    const std::string window = StartWithOneTopic(checker);
    ASSERT_FALSE(window.empty()) << Log();

    // The first row, then past the settings grid to "Удалить пост", and Yes.
    const std::optional<XServer::WindowGeometry> geometry = x_.GeometryOf(window);
    ASSERT_TRUE(geometry.has_value());
    x_.Run({"xdotool", "windowfocus", "--sync", window});
    x_.Run({"xdotool", "mousemove", "--sync", std::to_string(geometry->left + 200),
            std::to_string(geometry->top + 50), "click", "1"});
    x_.Run({"xdotool", "key", "--delay", "50", "Tab", "Tab", "Tab", "space"});
    ASSERT_FALSE(test::WaitForWindow(x_, "^Запрос$", std::chrono::seconds(30), vigilo_.get(),
                                     std::chrono::milliseconds(50))
                     .empty())
        << "no confirmation box\n"
        << Log();
    x_.Run({"xdotool", "key", "Return"});
    ASSERT_TRUE(WaitFor([&] { return ReadFile(data_.file("posts.dat")).value_or("x").empty(); },
                        std::chrono::seconds(20)))
        << "the removal was not written";

    ASSERT_TRUE(vigilo_->Signal(SIGKILL));
    ASSERT_TRUE(vigilo_->WaitExit(std::chrono::seconds(20)).has_value());
    StartVigilo();
    ASSERT_FALSE(WaitForWindow().empty()) << Log();
    Terminate();
    EXPECT_EQ(ReadFile(data_.file("posts.dat")), std::optional<std::string>(""));
}

// A row's menu on the real program: a right click on a row, the Menu key and
// Shift+F10 open it, arrows and Enter choose, and each item does its command
// (vigilo.ini and posts.dat show it).
TEST_F(EndToEnd, TheRowMenuOpensByRightClickAndByKeys) {
    LocalHttpServer checker;
    const std::string window = StartWithOneTopic(checker);
    ASSERT_FALSE(window.empty()) << Log();
    const std::optional<XServer::WindowGeometry> geometry = x_.GeometryOf(window);
    ASSERT_TRUE(geometry.has_value());
    const std::string ini = data_.file("vigilo.ini");
    auto muted = [&](const std::string& line) {
        return WaitFor([&] { return ReadFile(ini).value_or("").find(line) != std::string::npos; },
                       std::chrono::seconds(20));
    };

    // A right click on the first row; the fourth item is "Без уведомлений".
    x_.Run({"xdotool", "windowfocus", "--sync", window});
    x_.Run({"xdotool", "mousemove", "--sync", std::to_string(geometry->left + 200),
            std::to_string(geometry->top + 50), "click", "3"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Run({"xdotool", "key", "--delay", "80", "Down", "Down", "Down", "Down", "Return"});
    ASSERT_TRUE(muted("muted=101/3\n")) << ReadFile(ini).value_or("") << Log();

    // The Menu key on the list's current row, the same item again: unmuted.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.Run({"xdotool", "key", "Menu"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Run({"xdotool", "key", "--delay", "80", "Down", "Down", "Down", "Down", "Return"});
    ASSERT_TRUE(muted("muted=\n")) << ReadFile(ini).value_or("") << Log();

    // Shift+F10, then "Был свой ответ": the closing save keeps one own reply.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.Run({"xdotool", "key", "shift+F10"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Run({"xdotool", "key", "--delay", "80", "Down", "Down", "Return"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Terminate();
    const std::string posts = ReadFile(data_.file("posts.dat")).value_or("");
    ASSERT_EQ(posts.size(), kRecord);
    EXPECT_EQ(posts[539], 1) << "one own reply expected";
    EXPECT_NE(ReadFile(ini).value_or("").find("muted=\n"), std::string::npos);
}

}  // namespace
}  // namespace vigilo::test
