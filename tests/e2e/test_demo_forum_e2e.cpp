// The real program against the real demo forum, driven as a user drives it: a
// topic added through the topic-ID dialog, a reply written on the forum, its
// notice clicked, and the page the browser was sent to read back from the forum.

#include <gtest/gtest.h>
#include <httplib.h>

#include <signal.h>
#include <sys/stat.h>

#include <QDate>
#include <QDateTime>
#include <QStringEncoder>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/HttpClient.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DataFileImages.h"
#include "tests/support/ProgramUnderX.h"
#include "tests/support/RecordingBrowser.h"
#include "tests/support/TempDir.h"
#include "tests/support/XServer.h"
#include "tools/demo_forum/DemoContent.h"
#include "watch/ForumSections.h"

namespace vigilo::test {
namespace {

using namespace std::chrono_literals;

// A topic of the demo forum in a section that is not the dialog's first, with
// more than two pages of replies.
constexpr uint32_t kTopic = 777;
constexpr int kNewReplies = 3;

constexpr std::size_t kForumAt = 255, kIdAt = 259, kRepliesAt = 263, kViewedAt = 267,
                      kSessionAt = 271, kLastQueryAt = 526, kIsNewAt = 538, kExpectedAt = 539;

// The forum script's address in setup.dat.
constexpr std::size_t kForumUrlAt = 812, kForumUrlWidth = 512;

std::string Cp1251(const char* utf8) {
    QStringEncoder encoder("windows-1251");
    const QByteArray bytes = encoder.encode(QString::fromUtf8(utf8));
    return encoder.hasError() ? std::string() : bytes.toStdString();
}

// A text field of a posts.dat record, up to its first zero byte.
std::string FieldAt(const std::string& record, std::size_t at, std::size_t width) {
    const std::string field = record.substr(at, width);
    return field.substr(0, field.find('\0'));
}

// Now as the program stores times: days since 1899-12-30, local time.
double NowAsDays() {
    const QDateTime now = QDateTime::currentDateTime();
    return static_cast<double>(QDate(1899, 12, 30).daysTo(now.date())) +
           now.time().msecsSinceStartOfDay() / 86'400'000.0;
}

// The live count of a topic in the forum's state, or nothing. Each topic is
// one object: {"id":N,"forum":F,"title":"...","replies":C,"deleted":false}.
std::optional<int> LiveCount(const std::string& stateJson, uint32_t topic) {
    const std::size_t object = stateJson.find("{\"id\":" + std::to_string(topic) + ",");
    if (object == std::string::npos) return std::nullopt;
    const std::string key = "\"replies\":";
    const std::size_t replies = stateJson.find(key, object);
    if (replies == std::string::npos || replies > stateJson.find('}', object)) return std::nullopt;
    return std::atoi(stateJson.c_str() + replies + key.size());
}

class DemoForumEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // The browser only records the address it was asked to open.
        WriteRecordingBrowser(runtime_.file("browser.sh"), opened());
    }

    std::string opened() const { return runtime_.file("opened.txt"); }

    // The demo forum on a free port, its random activity off, so that counts
    // change only when the test asks.
    void StartForum() {
        ChildProcess::Options options;
        options.argv = {VIGILO_DEMO_FORUM,         "--port", "0", "--activity", "0", "--data",
                        runtime_.file("forum.txt")};
        options.outputFile = runtime_.file("forum.log");
        forum_ = std::make_unique<ChildProcess>(options);
        const std::string prefix = "vigilo-demo-forum: listening on ";
        std::string log;
        ASSERT_TRUE(WaitFor(
            [&] {
                log = ReadFile(options.outputFile).value_or("");
                return log.find('\n') != std::string::npos;
            },
            60s, forum_.get()))
            << log;
        const std::string first = log.substr(0, log.find('\n'));
        ASSERT_EQ(first.rfind(prefix, 0), 0u) << log;
        origin_ = first.substr(prefix.size());
        port_ = std::stoi(origin_.substr(origin_.rfind(':') + 1));
        control_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
        control_->set_read_timeout(30, 0);
    }

    void StartVigilo() {
        UnderX how;
        how.argv = {VIGILO_BINARY};
        how.runtimeDir = runtime_.path();
        how.ownHomes = true;
        how.browser = runtime_.file("browser.sh");
        how.directory = data_.path();
        how.outputFile = runtime_.file("vigilo.log");
        vigilo_ = StartUnderX(x_, how);
    }

    // The first visible window whose name matches `pattern`, or empty.
    std::string FindWindow(const std::string& pattern) const {
        std::istringstream found(x_.Run({"xdotool", "search", "--onlyvisible", "--name", pattern}));
        std::string id;
        found >> id;
        return id;
    }

    // Polls `done`; false when `limit` runs out or `process` (Vigilo by default) ends.
    bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit,
                 ChildProcess* process = nullptr) {
        return test::WaitFor(done, limit, process ? process : vigilo_.get());
    }

    std::string Posts() const { return ReadFile(data_.file("posts.dat")).value_or(""); }
    std::string Log() const { return ReadFile(runtime_.file("vigilo.log")).value_or(""); }
    std::string ForumLog() const { return ReadFile(runtime_.file("forum.log")).value_or(""); }

    std::optional<int> ForumCount(uint32_t topic) {
        const auto state = control_->Get("/control/state");
        if (!state || state->status != 200) return std::nullopt;
        return LiveCount(state->body, topic);
    }

    XServer x_;
    TempDir runtime_;
    TempDir data_;
    std::unique_ptr<ChildProcess> forum_;
    std::unique_ptr<ChildProcess> vigilo_;
    std::unique_ptr<httplib::Client> control_;
    std::string origin_;
    int port_ = 0;
};

TEST_F(DemoForumEndToEnd, TopicAddedInTheDialogAndItsNoticeOpensTheFirstUnseenReply) {
    // The X server answers, and its screen's height bounds the notices.
    int screenHeight = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            std::istringstream size(x_.Run({"xdotool", "getdisplaygeometry"}));
            int width = 0;
            return static_cast<bool>(size >> width >> screenHeight);
        },
        15s))
        << "the X server on " << x_.display() << " does not answer";
    ASSERT_NO_FATAL_FAILURE(StartForum());
    const DemoState opening = DemoOpeningState(0);
    const auto topic = std::find_if(opening.topics.begin(), opening.topics.end(),
                                    [](const DemoTopic& t) { return t.id == kTopic; });
    ASSERT_NE(topic, opening.topics.end());
    const auto section =
        std::find_if(forumSections.begin(), forumSections.end(),
                     [&](const ForumSection& s) { return s.number == topic->forum; });
    ASSERT_NE(section, forumSections.end());
    const auto sectionPosition = static_cast<int>(section - forumSections.begin());
    const std::optional<int> before = ForumCount(kTopic);
    ASSERT_TRUE(before.has_value()) << ForumLog();

    // Checker and topic pages on the demo forum, a pass every second; no watch list yet.
    std::string setup = SetupFile(origin_ + "/forums/post_test.php", 1);
    const std::string pages = origin_ + "/forums/index.php";
    std::fill_n(setup.begin() + kForumUrlAt, kForumUrlWidth, '\0');
    std::memcpy(setup.data() + kForumUrlAt, pages.data(), pages.size());
    WriteFile(data_.file("setup.dat"), setup);
    StartVigilo();

    std::string mainWindow;
    ASSERT_TRUE(WaitFor([&] { return !(mainWindow = FindWindow("^Vigilo v.0.4$")).empty(); }, 60s))
        << Log();
    const std::optional<XServer::WindowGeometry> window = x_.GeometryOf(mainWindow);
    ASSERT_TRUE(window.has_value());

    // "Новый пост..." is the first button after the table and the settings
    // grid in the Tab order: a click into the empty table gives it the focus,
    // Tab moves on twice, Space presses.
    x_.Run({"xdotool", "windowfocus", "--sync", mainWindow});
    x_.Run({"xdotool", "mousemove", "--sync", std::to_string(window->left + window->width / 2),
            std::to_string(window->top + 150), "click", "1"});
    x_.Run({"xdotool", "key", "Tab", "Tab", "space"});
    std::string dialog;
    ASSERT_TRUE(WaitFor([&] { return !(dialog = FindWindow("^Введите ид поста$")).empty(); }, 30s))
        << "the topic-ID dialog did not open\n"
        << Log();

    // The number, then the topic's section from the list, then Enter from the
    // session field presses Ok.
    x_.Run({"xdotool", "windowfocus", "--sync", dialog});
    x_.Run({"xdotool", "type", "--delay", "20", std::to_string(kTopic)});
    std::vector<std::string> keys = {"xdotool", "key", "--delay", "20", "Tab"};
    keys.insert(keys.end(), static_cast<std::size_t>(sectionPosition + 1), "Down");
    keys.insert(keys.end(), {"Tab", "Return"});
    x_.Run(keys);

    std::string posts;
    ASSERT_TRUE(WaitFor(
        [&] {
            posts = Posts();
            return posts.size() == kRecord;
        },
        60s))
        << "no topic in posts.dat\n"
        << Log();
    EXPECT_TRUE(WaitFor([&] { return FindWindow("^Введите ид поста$").empty(); }, 10s))
        << "the dialog is still open";
    // The forum's title in Windows-1251, its section, its count at the moment of adding.
    const std::string title = Cp1251(topic->title.c_str());
    ASSERT_FALSE(title.empty());
    EXPECT_EQ(FieldAt(posts, 0, 255), title);
    EXPECT_EQ(Get32(posts, kForumAt), topic->forum);
    EXPECT_EQ(Get32(posts, kIdAt), kTopic);
    EXPECT_EQ(static_cast<int32_t>(Get32(posts, kRepliesAt)), *before);
    EXPECT_EQ(Get32(posts, kViewedAt), 0u);
    EXPECT_EQ(FieldAt(posts, kSessionAt, 255), "");
    double lastQuery = 0;
    std::memcpy(&lastQuery, posts.data() + kLastQueryAt, sizeof lastQuery);
    EXPECT_LT(std::abs(lastQuery - NowAsDays()), 10.0 / (24 * 60)) << "not the local time now";
    EXPECT_EQ(posts[kIsNewAt], 0);
    EXPECT_EQ(posts[kExpectedAt], 0);

    // Replies written on the forum by someone else.
    const auto reply = control_->Post(
        ("/control/reply?t=" + std::to_string(kTopic) + "&count=" + std::to_string(kNewReplies))
            .c_str(),
        "", "text/plain");
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200) << reply->body;
    const int countNow = *before + kNewReplies;
    ASSERT_EQ(ForumCount(kTopic), countNow);

    // A pass finds them: the topic is unseen, and a notice slides up and rests.
    std::string hint;
    ASSERT_TRUE(WaitFor([&] { return !(hint = FindWindow("^HintWnd$")).empty(); }, 60s)) << Log();
    posts = Posts();
    ASSERT_EQ(posts.size(), kRecord);
    EXPECT_EQ(static_cast<int32_t>(Get32(posts, kRepliesAt)), countNow);
    EXPECT_EQ(static_cast<int32_t>(Get32(posts, kViewedAt)), *before);
    EXPECT_EQ(posts[kIsNewAt], 1);
    // At rest: wholly on the screen and still for a while (the slide may stall
    // during the pause after each notice).
    std::optional<XServer::WindowGeometry> at;
    auto still = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::optional<XServer::WindowGeometry> seen = x_.GeometryOf(hint);
            const auto moment = std::chrono::steady_clock::now();
            if (seen != at) {
                at = seen;
                still = moment;
            }
            return at && at->top + at->height <= screenHeight && moment - still >= 400ms;
        },
        20s))
        << "the notice never came to rest";

    // A left click sends the browser to the topic.
    x_.Run({"xdotool", "mousemove", "--sync", std::to_string(at->left + at->width / 2),
            std::to_string(at->top + at->height / 2), "click", "1"});
    std::string address;
    ASSERT_TRUE(WaitFor(
        [&] {
            address = ReadFile(opened()).value_or("");
            return !address.empty() && address.back() == '\n';
        },
        30s))
        << Log();
    ASSERT_EQ(address.find('\n'), address.size() - 1) << "opened more than once: " << address;
    address.pop_back();
    ASSERT_EQ(address.rfind(pages + "?", 0), 0u) << address;

    // The forum's page there begins with the first reply the user has not seen.
    HttpClient http;
    const HttpResponse page = http.Get(address);
    ASSERT_TRUE(page.ok) << address << ": " << page.status << " " << page.error;
    EXPECT_NE(page.body.find("Тема №" + std::to_string(kTopic) + ","), std::string::npos)
        << page.body.substr(0, 2000);
    EXPECT_NE(page.body.find("Ответов: " + std::to_string(countNow) + "."), std::string::npos);
    const std::size_t firstReply = page.body.find("id=\"reply-");
    ASSERT_NE(firstReply, std::string::npos) << page.body.substr(0, 2000);
    EXPECT_EQ(firstReply, page.body.find("id=\"reply-" + std::to_string(*before + 1) + "\""))
        << address << "\n"
        << page.body.substr(firstReply, 80);
    EXPECT_NE(page.body.find("id=\"reply-" + std::to_string(countNow) + "\""), std::string::npos);

    // Seen now: the mark is gone from posts.dat, the count stays, the notice closed.
    EXPECT_TRUE(WaitFor(
        [&] {
            posts = Posts();
            return posts.size() == kRecord && posts[kIsNewAt] == 0;
        },
        10s))
        << "still unseen in posts.dat";
    EXPECT_EQ(static_cast<int32_t>(Get32(posts, kRepliesAt)), countNow);
    EXPECT_TRUE(WaitFor([&] { return FindWindow("^HintWnd$").empty(); }, 10s))
        << "the notice window is still there";

    ASSERT_TRUE(vigilo_->Signal(SIGTERM));
    const std::optional<int> status = vigilo_->WaitExit(60s);
    ASSERT_TRUE(status.has_value()) << "still running after SIGTERM";
    EXPECT_EQ(*status, 0) << Log();
    posts = Posts();
    ASSERT_EQ(posts.size(), kRecord);
    EXPECT_EQ(posts[kIsNewAt], 0);
    EXPECT_EQ(static_cast<int32_t>(Get32(posts, kRepliesAt)), countNow);

    // The forum, too, ends cleanly (a sanitizer build reports here).
    control_.reset();
    ASSERT_TRUE(forum_->Signal(SIGTERM));
    EXPECT_EQ(forum_->WaitExit(30s), 0) << ForumLog();
}

}  // namespace
}  // namespace vigilo::test
