// The real vigilo-demo-forum program on a free port: the checker protocol as
// Vigilo's own client reads it, the topic pages at Vigilo's addresses, the
// control endpoint and the sites it refuses, idle half-requests, the state
// file across a restart, and bad starts.

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "checking/CheckerProtocol.h"
#include "platform/HttpClient.h"
#include "platform/TextCodec.h"
#include "tests/support/Files.h"
#include "tests/support/HalfOpenConnections.h"
#include "tests/support/TempDir.h"
#include "tests/tools/DemoSettings.h"
#include "tests/tools/TestProcess.h"
#include "tools/demo_forum/DemoContent.h"
#include "watch/TopicUrl.h"
#include "watch/WatchState.h"

namespace vigilo::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kListening = "vigilo-demo-forum: listening on ";

// One run of the program with its state in `dir`; random activity off unless
// the arguments say otherwise.
class DemoForumRun {
public:
    explicit DemoForumRun(const TempDir& dir, std::vector<std::string> extra = {},
                          const std::string& log = "forum.log")
        : process_(Arguments(dir, std::move(extra)), dir.file(log)) {
        const auto line = process_.waitForLine(kListening, 20s);
        if (!line) throw std::runtime_error("the demo forum did not start:\n" + process_.output());
        origin_ = line->substr(std::string(kListening).size());
        port_ = std::stoi(origin_.substr(origin_.rfind(':') + 1));
    }

    const std::string& origin() const { return origin_; }
    int port() const { return port_; }
    TestProcess& process() { return process_; }

    // Asks the program to stop; its exit status.
    std::optional<int> stop() {
        process_.signal(SIGTERM);
        return process_.waitExit(20s);
    }

private:
    static std::vector<std::string> Arguments(const TempDir& dir, std::vector<std::string> extra) {
        std::vector<std::string> args = {
            VIGILO_DEMO_FORUM, "--port", "0", "--activity", "0", "--data", dir.file("forum.txt")};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    TestProcess process_;
    std::string origin_;
    int port_ = 0;
};

class DemoForumProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        run_ = std::make_unique<DemoForumRun>(dir_);
        useForum(*run_);
    }

    void useForum(const DemoForumRun& run) {
        state_.settings = DefaultSettingsAt(run.origin());
        control_ = std::make_unique<httplib::Client>("127.0.0.1", run.port());
    }

    std::optional<int32_t> Count(int32_t topic) { return QueryCount(http_, state_, topic); }
    std::optional<std::string> Title(int32_t topic) {
        const auto body = QueryName(http_, state_, topic);
        if (!body) return std::nullopt;
        const auto title = ReadTitle(*body);
        return title ? FromCp1251(*title).toStdString() : std::string("<missing>");
    }
    int Post(const std::string& target, const httplib::Headers& headers = {}) {
        const auto result = control_->Post(target.c_str(), headers, "", "text/plain");
        return result ? result->status : -1;
    }

    TempDir dir_;
    std::unique_ptr<DemoForumRun> run_;
    WatchState state_;
    HttpClient http_;
    std::unique_ptr<httplib::Client> control_;
};

TEST_F(DemoForumProcessTest, AnswersVigilosQuestionsForEveryDemoTopic) {
    const DemoState opening = DemoOpeningState(0);
    for (const auto& topic : opening.topics) {
        SCOPED_TRACE(topic.id);
        EXPECT_EQ(Count(static_cast<int32_t>(topic.id)),
                  static_cast<int32_t>(topic.replies.size()));
        EXPECT_EQ(Title(static_cast<int32_t>(topic.id)), topic.title);
    }
    EXPECT_EQ(Count(9999), -1);
    EXPECT_EQ(Title(9999), "<missing>");
    EXPECT_EQ(Count(-345), -1);
}

TEST_F(DemoForumProcessTest, AnswersHostileRequestsWithoutHarm) {
    const std::string checker = run_->origin() + "/forums/post_test.php?";
    struct Case {
        std::string query;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"post_id=99999999999999999999&how_many", "-1"},
        {"post_id=1%20OR%201=1&how_many", "-1"},
        {"post_id%5B%5D=345&how_many", "-1"},
        {"how_many", "-1"},
        {"post_id=%00%ff%fe&name", ""},
        {"post_id=" + std::string(6000, '7') + "&name", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query.substr(0, 60));
        const HttpResponse response = http_.Get(checker + c.query);
        EXPECT_TRUE(response.ok) << response.status << " " << response.error;
        EXPECT_EQ(response.body, c.body);
    }
    // Neither question, an address far too long, a body far too large: refused.
    EXPECT_EQ(http_.Get(checker + "post_id=345").status, 400);
    EXPECT_FALSE(http_.Get(checker + "post_id=345&how_many&x=" + std::string(20000, 'x')).ok);
    const auto big = control_->Post("/control/reply?t=345", std::string(1 << 20, 'x'),
                                    "application/x-www-form-urlencoded");
    EXPECT_TRUE(!big || big->status == 413);
    // And it still answers.
    EXPECT_EQ(Count(345), 45);
    EXPECT_TRUE(run_->process().running());
}

TEST_F(DemoForumProcessTest, PagesOpenAtVigilosAddress) {
    SPostInfo post;
    post.id = 777;
    post.forum = 14;
    post.replies = 61;
    post.viewed = 5;
    const std::string url = TopicUrl(state_.settings, post, post.viewed);
    EXPECT_EQ(url, run_->origin() + "/forums/index.php?act=ST&t=777&f=14&st=5");
    const HttpResponse page = http_.Get(url);
    ASSERT_TRUE(page.ok) << page.error;
    EXPECT_EQ(page.body.find("id=\"reply-"), page.body.find("id=\"reply-6\""));
    EXPECT_NE(page.body.find("id=\"reply-35\""), std::string::npos);
    EXPECT_EQ(page.body.find("id=\"reply-36\""), std::string::npos);

    const auto result = control_->Get(url.substr(run_->origin().size()).c_str());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->get_header_value("Content-Type"), "text/html; charset=utf-8");
}

TEST_F(DemoForumProcessTest, ControlEndpointChangesTheAnswers) {
    EXPECT_EQ(Post("/control/reply?t=345&count=3"), 200);
    EXPECT_EQ(Count(345), 48);
    EXPECT_EQ(Post("/control/remove?t=345&count=2"), 200);
    EXPECT_EQ(Count(345), 46);
    EXPECT_EQ(Post("/control/delete?t=345"), 200);
    EXPECT_EQ(Count(345), -1);
    EXPECT_EQ(Title(345), "<missing>");
    EXPECT_EQ(Post("/control/restore?t=345"), 200);
    EXPECT_EQ(Count(345), 46);
    EXPECT_EQ(Post("/control/reply?t=404404"), 404);
    EXPECT_EQ(Post("/control/reply?t=345&count=many"), 400);

    // A name that is not this machine's: a rebound DNS name.
    EXPECT_EQ(
        Post("/control/reply?t=345", {{"Host", "evil.example:" + std::to_string(run_->port())}}),
        403);
    EXPECT_EQ(Count(345), 46);

    const auto state = control_->Get("/control/state");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->status, 200);
    EXPECT_NE(state->body.find("\"id\":345,\"forum\":3,"), std::string::npos);
    EXPECT_NE(state->body.find("\"replies\":46,\"deleted\":false"), std::string::npos);
    const auto page = control_->Get("/control");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("action=\"/control/delete?t=345\""), std::string::npos);
}

struct SiteCase {
    const char* what;
    httplib::Headers headers;  // {{"Origin", "OWN"}}: the forum's own origin
    const char* action;
    int status;
    int32_t countAfter;  // topic 345's count afterwards; -1 when deleted
};

// A form on any web page can post to the control endpoint; what the browser
// says of the page's site decides. Forms of the control page itself work,
// and programs that send none of these headers (curl) too.
TEST_F(DemoForumProcessTest, ControlRefusesChangesAskedByOtherSites) {
    const std::string own = run_->origin();
    const std::vector<SiteCase> cases = {
        {"another site's Origin", {{"Origin", "http://evil.example"}}, "delete?t=345", 403, 45},
        {"another site's Referer",
         {{"Referer", "http://evil.example/page.html"}},
         "delete?t=345",
         403,
         45},
        {"Sec-Fetch-Site: cross-site", {{"Sec-Fetch-Site", "cross-site"}}, "delete?t=345", 403, 45},
        {"another server on this machine",
         {{"Origin", "http://127.0.0.1:" + std::to_string(run_->port() + 1)}},
         "delete?t=345",
         403,
         45},
        {"the control page's own form",
         {{"Origin", own}, {"Referer", own + "/control"}, {"Sec-Fetch-Site", "same-origin"}},
         "reply?t=345&back=1",
         303,
         46},
        {"a Referer of the control page alone",
         {{"Referer", own + "/control"}},
         "reply?t=345",
         200,
         47},
        {"no such headers, as curl sends", {}, "reply?t=345", 200, 48},
        {"and curl may delete", {}, "delete?t=345", 200, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Post(std::string("/control/") + c.action, c.headers), c.status);
        EXPECT_EQ(Count(345), c.countAfter);
    }
}

// Connections that send half a request and wait hold a worker each until
// they time out; the checker still answers while 100 of them wait.
TEST_F(DemoForumProcessTest, IdleHalfRequestsDoNotHoldUpTheChecker) {
    const test::HalfOpenConnections idle(run_->port(), 100,
                                         "GET /forums/post_test.php?post_id=345&how");
    httplib::Client client("127.0.0.1", run_->port());
    client.set_connection_timeout(10s);
    client.set_read_timeout(10s);
    const auto answer = client.Get("/forums/post_test.php?post_id=345&how_many");
    ASSERT_TRUE(answer) << httplib::to_string(answer.error());
    EXPECT_EQ(answer->body, "45");
    // They were still waiting when the answer came ...
    EXPECT_EQ(idle.stillWaiting(), 100u);
    // ... and an incomplete request is given up after a few seconds.
    EXPECT_TRUE(idle.waitAllClosed(20s));
    EXPECT_EQ(Count(345), 45);
}

// 140 connections that each send part of a request and then a byte every
// 2 s, inside the 3 s between reads, as a hostile local user's program may:
// the checker is still answered on a new connection while they drip, and
// each of them is closed once its request has taken longer than 10 s.
TEST_F(DemoForumProcessTest, DrippedRequestsNeitherHoldUpTheCheckerNorStayOpen) {
    constexpr std::size_t kDrips = 140;
    test::HalfOpenConnections drips(run_->port(), kDrips, "GET /forums/post_test.php?post_id=3");
    const auto started = std::chrono::steady_clock::now();
    // Bounded: at most 30 s of dripping, whatever the server does.
    const auto end = started + 30s;
    std::atomic<bool> stop{false};
    std::mutex dripMutex;
    std::thread dripper([&] {
        while (!stop && std::chrono::steady_clock::now() < end) {
            {
                std::lock_guard<std::mutex> lock(dripMutex);
                if (drips.sendMore("4") == 0) return;
            }
            for (int i = 0; i < 20 && !stop; ++i) std::this_thread::sleep_for(100ms);
        }
    });
    // Stopped and joined on every way out of the test, a failed assertion too.
    struct Joiner {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Joiner() {
            stop = true;
            thread.join();
        }
    } joiner{stop, dripper};

    std::this_thread::sleep_for(2500ms);  // a drip or two into every connection
    httplib::Client client("127.0.0.1", run_->port());
    client.set_connection_timeout(5s);
    client.set_read_timeout(5s);
    const auto asked = std::chrono::steady_clock::now();
    const auto answer = client.Get("/forums/post_test.php?post_id=345&how_many");
    const auto answered = std::chrono::steady_clock::now();
    EXPECT_TRUE(answer) << "the checker was not answered: " << httplib::to_string(answer.error());
    if (answer) {
        EXPECT_EQ(answer->body, "45");
    }
    std::size_t waiting = 0;
    {
        std::lock_guard<std::mutex> lock(dripMutex);
        waiting = drips.stillWaiting();
    }
    RecordProperty(
        "checkerAnsweredMs",
        std::to_string(
            std::chrono::duration_cast<std::chrono::milliseconds>(answered - asked).count()));
    RecordProperty("dripsWaitingAtTheAnswer", std::to_string(waiting));
    EXPECT_GT(waiting, 0u) << "the drip was over before the checker asked";

    // Every dripping connection is closed, though it keeps sending.
    bool allClosed = false;
    while (!allClosed && std::chrono::steady_clock::now() < end) {
        {
            std::lock_guard<std::mutex> lock(dripMutex);
            allClosed = drips.stillWaiting() == 0;
        }
        if (!allClosed) std::this_thread::sleep_for(200ms);
    }
    const auto closed = std::chrono::steady_clock::now();
    RecordProperty(
        "dripsClosedAfterMs",
        std::to_string(
            std::chrono::duration_cast<std::chrono::milliseconds>(closed - started).count()));
    EXPECT_TRUE(allClosed) << "connections still dripping after 30 s";
    EXPECT_EQ(Count(345), 45);
}

TEST_F(DemoForumProcessTest, KeepsTheTopicsAcrossARestart) {
    ASSERT_EQ(Post("/control/reply?t=101&count=2"), 200);
    ASSERT_EQ(Post("/control/delete?t=4096"), 200);
    EXPECT_EQ(run_->stop(), 0);
    EXPECT_NE(run_->process().output().find("vigilo-demo-forum: stopped"), std::string::npos);

    DemoForumRun again(dir_, {}, "again.log");
    useForum(again);
    EXPECT_EQ(Count(101), 5);
    EXPECT_EQ(Count(4096), -1);
    EXPECT_EQ(Post("/control/restore?t=4096"), 200);
    EXPECT_EQ(Count(4096), 0);
}

// Bound to what it was told, 127.0.0.1 by default, nothing else.
TEST_F(DemoForumProcessTest, ListensOnLoopbackOnly) {
    char local[16];
    std::snprintf(local, sizeof local, "0100007F:%04X", run_->port());
    bool onLoopback = false, elsewhere = false;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::istringstream lines(ReadFile(table).value_or(""));
        std::string line;
        std::getline(lines, line);  // the header
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string slot, address, remote, state;
            fields >> slot >> address >> remote >> state;
            if (state != "0A") continue;  // LISTEN
            char port[8];
            std::snprintf(port, sizeof port, ":%04X", run_->port());
            if (address.size() < 5 || address.substr(address.size() - 5) != port) continue;
            (address == local ? onLoopback : elsewhere) = true;
        }
    }
    EXPECT_TRUE(onLoopback);
    EXPECT_FALSE(elsewhere);
}

TEST_F(DemoForumProcessTest, RandomActivityShowsOverTheWire) {
    TempDir other;
    DemoForumRun busy(other, {"--activity", "600", "--quiet-seconds", "0", "--seed", "3"});
    useForum(busy);
    // Changes are printed as they happen; wait for a few.
    const auto end = std::chrono::steady_clock::now() + 10s;
    std::string output;
    while (std::chrono::steady_clock::now() < end) {
        output = busy.process().output();
        if (output.find(" topic ") != std::string::npos) break;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_NE(output.find(" topic "), std::string::npos) << output;

    int changed = 0;
    for (const auto& topic : DemoOpeningState(0).topics)
        changed +=
            Count(static_cast<int32_t>(topic.id)) != static_cast<int32_t>(topic.replies.size());
    EXPECT_GT(changed, 0);
    EXPECT_EQ(busy.stop(), 0);
}

TEST(DemoForumStartTest, RefusesBadStartsWithoutTouchingTheData) {
    TempDir dir;
    EXPECT_EQ(TestProcess::Run({VIGILO_DEMO_FORUM, "--port", "http"}, dir.file("a.log")), 2);
    EXPECT_NE(ReadFile(dir.file("a.log")).value_or("").find("Usage:"), std::string::npos);
    EXPECT_EQ(TestProcess::Run({VIGILO_DEMO_FORUM, "--help"}, dir.file("h.log")), 0);

    // A state file it cannot read may be someone's work: it stays as it was.
    const std::string damaged = "vigilo-demo-forum 1\ntopic 5 3 0 x\nreply oops\n";
    std::ofstream(dir.file("forum.txt"), std::ios::binary) << damaged;
    EXPECT_EQ(TestProcess::Run({VIGILO_DEMO_FORUM, "--port", "0", "--data", dir.file("forum.txt")},
                               dir.file("b.log")),
              1);
    EXPECT_EQ(ReadFile(dir.file("forum.txt")).value_or(""), damaged);
    EXPECT_NE(ReadFile(dir.file("b.log")).value_or("").find("line 3"), std::string::npos);

    // A port already taken.
    TempDir other;
    DemoForumRun first(other);
    EXPECT_EQ(TestProcess::Run(
                  {VIGILO_DEMO_FORUM, "--activity", "0", "--port", std::to_string(first.port())},
                  dir.file("c.log")),
              1);
    EXPECT_TRUE(first.process().running());
}

}  // namespace
}  // namespace vigilo::test
