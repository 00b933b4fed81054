// A pop-up notice of the real program: where the X server sees it, and what a
// left click on it does to the watch list and the browser.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <QImage>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <thread>

#include "ChildProcess.h"
#include "E2eFiles.h"
#include "LocalHttpServer.h"
#include "TempDir.h"
#include "XServer.h"

namespace vigilo::test {
namespace {

class NoticeEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ::chmod(runtime_.path().c_str(), 0700);
        // The browser records the address it was asked to open, then becomes
        // fd_lister, which notes the descriptors it was started with and ends.
        const std::string browser = runtime_.file("browser.sh");
        WriteFile(browser, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened() + "'\nexec '" +
                               FD_LISTER + "' \"$1\"\n");
        ::chmod(browser.c_str(), 0700);
        WriteFile(descriptors() + ".release", "");
    }

    std::string opened() const { return runtime_.file("opened.txt"); }
    std::string descriptors() const { return runtime_.file("descriptors.txt"); }

    void StartVigilo() {
        ChildProcess::Options options;
        options.argv = {VIGILO_BINARY};
        options.environment = {{"DISPLAY", x_.display()},
                               {"QT_QPA_PLATFORM", "xcb"},
                               {"XDG_RUNTIME_DIR", runtime_.path()},
                               {"DBUS_SESSION_BUS_ADDRESS", ""},
                               // A generic desktop: xdg-open hands web addresses to BROWSER.
                               {"XDG_CURRENT_DESKTOP", ""},
                               {"XDG_CONFIG_HOME", runtime_.file("config")},
                               {"XDG_DATA_HOME", runtime_.file("data")},
                               {"BROWSER", runtime_.file("browser.sh")},
                               {"VIGILO_TEST_BROWSER_LOG", descriptors()}};
        options.directory = data_.path();
        options.outputFile = runtime_.file("vigilo.log");
        vigilo_ = std::make_unique<ChildProcess>(options);
    }

    std::string FindHint(bool onlyVisible) const {
        std::vector<std::string> argv = {"xdotool", "search"};
        if (onlyVisible) argv.push_back("--onlyvisible");
        argv.insert(argv.end(), {"--name", "^HintWnd$"});
        std::istringstream found(x_.Run(argv));
        std::string id;
        found >> id;
        return id;
    }

    bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            if (vigilo_->WaitExit(std::chrono::milliseconds(0))) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    std::string Log() const { return ReadFile(runtime_.file("vigilo.log")).value_or(""); }

    XServer x_;
    TempDir runtime_;
    TempDir data_;
    std::unique_ptr<ChildProcess> vigilo_;
};

TEST_F(NoticeEndToEnd, NewReplySlidesUpAndALeftClickOpensTheTopicAndMarksItSeen) {
    LocalHttpServer checker;
    checker.setHandler("/forums/post_test.php", [](const LocalHttpServer::Request& r) {
        return LocalHttpServer::Reply{200, r.query == "post_id=1345&how_many" ? "7" : "-1"};
    });
    WriteFile(data_.file("setup.dat"), SetupFile(checker.url("/forums/post_test.php"), 300));
    WriteFile(data_.file("posts.dat"), Record("Topic", 3, 1345, 5, 5));
    StartVigilo();

    // The first pass finds two new replies: one notice in the first slot.
    std::string hint;
    ASSERT_TRUE(WaitFor([&] { return !(hint = FindHint(true)).empty(); }, std::chrono::seconds(60)))
        << Log();
    std::optional<XServer::WindowGeometry> at = x_.GeometryOf(hint);
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(at->left, 761);
    EXPECT_EQ(at->width, 260);
    EXPECT_EQ(at->height, 148);
    EXPECT_GT(at->top, 578);  // still sliding up from the bottom edge
    // Thirteen 20 ms ticks bring it to rest 42 pixels above the bottom edge.
    EXPECT_TRUE(WaitFor(
        [&] {
            at = x_.GeometryOf(hint);
            return at && at->top == 578;
        },
        std::chrono::milliseconds(2000)))
        << "top " << (at ? at->top : -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    at = x_.GeometryOf(hint);
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(at->top, 578) << "it must rest, not slide on";
    EXPECT_EQ(at->left, 761);

    // On the screen: the yellow new-reply picture in the resting place.
    const std::string shotPath = runtime_.file("screen.png");
    x_.Run({"import", "-window", "root", shotPath});
    const QImage shot(QString::fromStdString(shotPath));
    ASSERT_FALSE(shot.isNull());
    const QImage notice = shot.copy(761, 578, 260, 148);
    int yellow = 0;
    for (int y = 100; y < 130; ++y)
        for (int x = 30; x < 230; ++x) {
            const QRgb p = notice.pixel(x, y);
            yellow += qRed(p) > 170 && qGreen(p) > 140 && qBlue(p) + 60 < qRed(p);
        }
    EXPECT_GT(yellow, 200 * 30 / 2);
    if (const char* save = std::getenv("VIGILO_SAVE_SCREENSHOTS"); save && std::string(save) == "1")
        notice.save(QStringLiteral(VIGILO_SOURCE_DIR "/docs/notice-new-reply.png"));

    // The pass wrote the growth and the unseen mark.
    std::string posts = ReadFile(data_.file("posts.dat")).value_or("");
    ASSERT_EQ(posts.size(), kRecord);
    EXPECT_EQ(Get32(posts, 263), 7u);
    EXPECT_EQ(Get32(posts, 267), 5u);
    EXPECT_EQ(posts[538], 1);

    // A left click: the page opens where the user stopped reading, the mark goes.
    x_.Run({"xdotool", "mousemove", "--sync", std::to_string(761 + 130), std::to_string(578 + 74),
            "click", "1"});
    std::string address;
    ASSERT_TRUE(WaitFor(
        [&] {
            address = ReadFile(opened()).value_or("");
            return !address.empty() && address.back() == '\n';
        },
        std::chrono::seconds(10)))
        << Log();
    EXPECT_EQ(address.find('\n'), address.size() - 1) << "opened more than once: " << address;
    const std::string tail = "?act=ST&t=1345&f=3&st=5\n";
    ASSERT_GE(address.size(), tail.size());
    EXPECT_EQ(address.substr(address.size() - tail.size()), tail) << address;
    // The browser holds nothing of Vigilo's, its connection to the checker
    // above all, but the standard streams.
    std::string browserSaw;
    EXPECT_TRUE(WaitFor(
        [&] { return (browserSaw = ReadFile(descriptors()).value_or("")).ends_with("ended\n"); },
        std::chrono::seconds(10)));
    EXPECT_NE(browserSaw.find("\ndescriptors 0 1 2\n"), std::string::npos) << browserSaw;
    EXPECT_TRUE(WaitFor(
        [&] {
            posts = ReadFile(data_.file("posts.dat")).value_or("");
            return posts.size() == kRecord && posts[538] == 0;
        },
        std::chrono::seconds(5)));
    EXPECT_EQ(Get32(posts, 263), 7u);
    EXPECT_TRUE(WaitFor([&] { return FindHint(false).empty(); }, std::chrono::seconds(5)))
        << "the notice window is still there";

    ASSERT_TRUE(vigilo_->Signal(SIGTERM));
    const std::optional<int> status = vigilo_->WaitExit(std::chrono::seconds(60));
    ASSERT_TRUE(status.has_value()) << "still running after SIGTERM";
    EXPECT_EQ(*status, 0) << Log();
}

}  // namespace
}  // namespace vigilo::test
