// The reference checker behind the real nginx and php-fpm, with the sample
// site and pool of tools/checker, started by the benchmark's own
// bench/checker/checker-stack.sh on a SQLite table of 2,000 topics: a few
// hundred of Vigilo's own requests, every answer right, with the micro-cache
// off and on, and failures never kept in the cache.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "checking/CheckerProtocol.h"
#include "platform/HttpClient.h"
#include "platform/TextCodec.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"
#include "tests/tools/DemoSettings.h"
#include "tests/tools/TestProcess.h"
#include "watch/WatchState.h"

namespace vigilo::test {
namespace {

using namespace std::chrono_literals;

constexpr int kTopics = 2000;
// checker-stack.sh's status when nginx, php-fpm or PHP is not installed.
constexpr int kMissingProgram = 77;

// The rule bench/checker/make-topics.php fills the table by.
std::optional<int32_t> ExpectedCount(int32_t topic) {
    if (topic < 1 || topic > kTopics || topic % 100 == 0) return std::nullopt;
    return topic * 7919 % 1000;
}
std::string ExpectedTitle(int32_t topic) {
    return "Тема №" + std::to_string(topic);
}

// Numbers spread over the table, hidden topics (every hundredth) and missing ones.
std::vector<int32_t> AskedTopics() {
    std::vector<int32_t> topics;
    for (int32_t topic = 1; topic <= kTopics; topic += 17) topics.push_back(topic);
    for (int32_t topic : {100, 1000, 2000, 2001, 99999, 0, -5}) topics.push_back(topic);
    return topics;
}

// The servers of one checker-stack.sh folder; stopped when the object goes.
class CheckerStack {
public:
    explicit CheckerStack(const TempDir& work) : work_(work), dir_(work.file("stack")) {
        status_ = Script({"start", dir_, "--db", "sqlite", "--topics", std::to_string(kTopics),
                          "--cache", "off"});
    }
    ~CheckerStack() { Script({"stop", dir_}); }

    std::optional<int> status() const { return status_; }
    const std::string& output() const { return output_; }
    const std::string& origin() const { return origin_; }
    // Starts nginx anew with the micro-cache off ("off") or keeping answers
    // that many seconds; true when it runs.
    bool cache(const std::string& setting) { return Script({"cache", dir_, setting}) == 0; }
    bool stop() { return Script({"stop", dir_}) == 0; }

    // The cache status of every answer nginx has logged (complete once
    // nginx was started anew or stopped).
    std::vector<std::string> cacheLog() const {
        std::vector<std::string> lines;
        std::istringstream log(ReadFile(dir_ + "/log/cache-status.log").value_or(""));
        for (std::string line; std::getline(log, line);) lines.push_back(line);
        return lines;
    }
    std::string configFile() const { return dir_ + "/www/forums/post_test.config.php"; }

private:
    std::optional<int> Script(const std::vector<std::string>& args) {
        // A new list, not an insert at the front of args: GCC 12 warns on that
        // (a false -Warray-bounds) once the standard headers are precompiled.
        std::vector<std::string> argv{VIGILO_CHECKER_STACK};
        argv.insert(argv.end(), args.begin(), args.end());
        const std::string log = work_.file("stack-" + std::to_string(++runs_) + ".log");
        const std::optional<int> status = TestProcess::Run(argv, log, 120s);
        output_ = ReadFile(log).value_or("");
        const std::string mark = "checker: ";
        if (const std::size_t at = output_.find(mark); at != std::string::npos) {
            const std::string url =
                output_.substr(at + mark.size(), output_.find('\n', at) - at - mark.size());
            origin_ = url.substr(0, url.find("/forums/"));
        }
        return status;
    }

    const TempDir& work_;
    std::string dir_;
    std::optional<int> status_;
    std::string output_;
    std::string origin_;
    int runs_ = 0;
};

class CheckerSmokeTest : public ::testing::Test {
protected:
    void SetUp() override {
        stack_ = std::make_unique<CheckerStack>(work_);
        if (stack_->status() == kMissingProgram)
            GTEST_SKIP() << stack_->output()
                         << "tools/install-deps.sh installs nginx, php-fpm, "
                            "php-cli and php-sqlite3";
        ASSERT_EQ(stack_->status(), 0) << stack_->output();
        useOrigin();
    }

    void useOrigin() {
        ASSERT_FALSE(stack_->origin().empty()) << stack_->output();
        state_.settings = DefaultSettingsAt(stack_->origin());
    }

    // Every count asked twice (the second may come from the cache) and every
    // fourth title; the number of requests made.
    int AskEverything() {
        int requests = 0;
        const std::vector<int32_t> topics = AskedTopics();
        for (std::size_t i = 0; i < topics.size(); ++i) {
            const int32_t topic = topics[i];
            SCOPED_TRACE(topic);
            const int32_t expected = ExpectedCount(topic).value_or(-1);
            EXPECT_EQ(QueryCount(http_, state_, topic), expected);
            EXPECT_EQ(QueryCount(http_, state_, topic), expected);
            requests += 2;
            if (i % 4 != 0) continue;
            const std::optional<std::string> body = QueryName(http_, state_, topic);
            ++requests;
            const std::optional<std::string> title = body ? ReadTitle(*body) : std::nullopt;
            EXPECT_TRUE(body);
            if (ExpectedCount(topic))
                EXPECT_EQ(title ? FromCp1251(*title).toStdString() : "<missing>",
                          ExpectedTitle(topic));
            else
                EXPECT_FALSE(title);
        }
        return requests;
    }

    static int Count(const std::vector<std::string>& lines, const std::string& status) {
        int n = 0;
        for (const auto& line : lines) n += line == status;
        return n;
    }

    TempDir work_;
    std::unique_ptr<CheckerStack> stack_;
    WatchState state_;
    HttpClient http_;
};

TEST_F(CheckerSmokeTest, EveryAnswerIsRightWithAndWithoutTheMicroCache) {
    const int uncached = AskEverything();
    EXPECT_GT(uncached, 200);

    ASSERT_TRUE(stack_->cache("5")) << stack_->output();
    useOrigin();
    // Without the cache nothing was answered from it.
    const std::vector<std::string> before = stack_->cacheLog();
    EXPECT_EQ(static_cast<int>(before.size()), uncached);
    EXPECT_EQ(Count(before, "HIT"), 0);

    const int cached = AskEverything();
    ASSERT_TRUE(stack_->stop());
    const std::vector<std::string> log = stack_->cacheLog();
    const std::vector<std::string> after(log.begin() + static_cast<long>(before.size()), log.end());
    EXPECT_EQ(static_cast<int>(after.size()), cached);
    // Each count's second asking came from the cache, and every answer was right.
    EXPECT_GE(Count(after, "HIT"), static_cast<int>(AskedTopics().size()));
}

// A failure (503) must reach Vigilo as a failed request every time it
// happens, and the right answer as soon as the database is back: the
// micro-cache keeps answers only.
TEST_F(CheckerSmokeTest, TheMicroCacheNeverKeepsAFailure) {
    ASSERT_TRUE(stack_->cache("5")) << stack_->output();
    useOrigin();
    const std::string good = ReadFile(stack_->configFile()).value_or("");
    WriteFile(stack_->configFile(),
              "<?php\nreturn ['dsn' => 'sqlite:" + work_.file("no/such/folder/forum.db") +
                  "', 'count_query' => 'SELECT replies FROM topics WHERE number = :topic', "
                  "'name_query' => 'SELECT title FROM topics WHERE number = :topic'];\n");
    // PHP's opcode cache looks at the settings file again within seconds.
    const std::string url = stack_->origin() + "/forums/post_test.php?post_id=7&how_many";
    HttpResponse answer;
    for (int i = 0; i < 100 && (answer = http_.Get(url)).status != 503; ++i)
        std::this_thread::sleep_for(100ms);
    ASSERT_EQ(answer.status, 503) << answer.body;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(http_.Get(url).status, 503);

    WriteFile(stack_->configFile(), good);
    for (int i = 0; i < 100 && !(answer = http_.Get(url)).ok; ++i)
        std::this_thread::sleep_for(100ms);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, std::to_string(*ExpectedCount(7)));

    ASSERT_TRUE(stack_->stop());
    EXPECT_EQ(Count(stack_->cacheLog(), "HIT"), 0);
}

}  // namespace
}  // namespace vigilo::test
