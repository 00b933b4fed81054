#include <gtest/gtest.h>

#include <QDateTime>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "checking/EventTexts.h"
#include "tests/checking/ListenerFixture.h"
#include "tests/support/DroppingPort.h"
#include "tests/support/RawCheckerServer.h"

namespace vigilo::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kTopics = 1000;

// A thousand topics and a listener whose wait between passes is a few steps.
class OutageFixture : public ListenerFixture {
protected:
    OutageFixture() {
        for (uint32_t id = 1; id <= kTopics; ++id) AddTopic(id, 5);
        state.settings.interval = 4;
        timing.connectTimeout = 500ms;
    }

    void UseChecker(const std::string& url) { SetFieldText(state.settings.checkerUrl, url); }

    // Runs the listener until `passes` passes have ended.
    void RunPasses(int passes) {
        StartListener();
        started = Clock::now();
        ASSERT_TRUE(PumpUntil([&] { return screen.passEnds >= passes; }, 60s));
        StopListener();
    }

    // The first countdown of each wait, as its number of seconds.
    std::vector<int> FirstCountdowns() const {
        std::vector<int> firsts;
        bool next = true;
        for (const QString& text : screen.countdowns) {
            if (next) firsts.push_back(text.section(' ', 2, 2).toInt());
            next = text == QStringLiteral(">>>>>>>Проверка>>>>>>>>");
        }
        return firsts;
    }

    Clock::time_point started;
};

// Every request to `checker` for every topic is dropped, or answered from
// the moment `answering` is set.
void DropAllOf(RawCheckerServer& checker, const std::atomic<bool>& answering) {
    for (uint32_t id = 1; id <= kTopics; ++id)
        checker.answer(id, [&answering](RawCheckerServer::Exchange& e) {
            if (answering)
                RawCheckerServer::Reply(200, "5")(e);
            else
                e.close();  // the connection ends without a byte of reply
        });
}

std::size_t AllRequests(const RawCheckerServer& checker) {
    std::size_t n = 0;
    for (uint32_t id = 1; id <= kTopics; ++id) n += checker.requestsFor(id);
    return n;
}

TEST_F(OutageFixture, ACheckerThatClosesEveryConnectionGetsThreeRequestsAPassThenOneProbe) {
    DroppingPort checker(DroppingPort::Mode::CloseAtOnce);
    UseChecker(checker.url());
    state.settings.interval = 40;
    std::vector<std::size_t> accepted;
    screen.onPassEnd = [&](int) { accepted.push_back(checker.accepted()); };

    RunPasses(3);

    ASSERT_GE(accepted.size(), 3u);
    EXPECT_EQ(accepted[0], 3u) << "three failures in a row end the pass";
    EXPECT_EQ(accepted[1], 4u) << "the next pass is one probe";
    EXPECT_EQ(accepted[2], 5u);
    // Each wait after a failed pass is the interval and up to a tenth more.
    const std::vector<int> waits = FirstCountdowns();
    ASSERT_GE(waits.size(), 3u);
    for (int remaining : waits) {
        EXPECT_GE(remaining + 1, 40);
        EXPECT_LE(remaining + 1, 44);
    }
}

TEST_F(OutageFixture, AConnectThatNeverCompletesCostsThreeConnectLimitsThenOne) {
    FullBacklogPort checker;
    UseChecker(checker.url());
    std::vector<Clock::duration> ends;
    screen.onPassEnd = [&](int) { ends.push_back(Clock::now() - started); };

    RunPasses(2);

    // Nothing answers these connects, so each request lasts its connect
    // limit: the passes' lengths count the requests. A fourth request would
    // take the first pass past 2 s, a second the probe's past 1 s.
    ASSERT_GE(ends.size(), 2u);
    EXPECT_GE(ends[0], 3 * timing.connectTimeout);
    EXPECT_LT(ends[0], 4 * timing.connectTimeout - 50ms);
    const auto probe = ends[1] - ends[0];
    EXPECT_GE(probe, timing.connectTimeout);
    EXPECT_LT(probe, 2 * timing.connectTimeout - 50ms);
}

struct TellingCase {
    const char* name;
    bool tell;
};

class DeadCheckerTest : public OutageFixture, public ::testing::WithParamInterface<TellingCase> {};

// A checker that drops every request for four passes and then answers.
TEST_P(DeadCheckerTest, ProbesUntilItAnswersAndTellsOnce) {
    RawCheckerServer checker;
    std::atomic<bool> answering{false};
    DropAllOf(checker, answering);
    UseChecker(checker.url());
    {
        std::lock_guard lock(state.watchLock);
        state.tellOutage = GetParam().tell;
    }
    const QDateTime before = QDateTime::currentDateTime();
    QDateTime afterFirstPass;
    std::vector<std::size_t> requests;
    std::vector<std::size_t> noticesAtEnd;
    screen.onPassEnd = [&](int pass) {
        requests.push_back(AllRequests(checker));
        noticesAtEnd.push_back(screen.hints.size());
        if (pass == 1) afterFirstPass = QDateTime::currentDateTime();
        if (pass == 4) answering = true;
    };

    RunPasses(6);

    ASSERT_GE(requests.size(), 6u);
    EXPECT_EQ(requests[0], 3u) << "the pass stops after three failures in a row";
    EXPECT_EQ(requests[1], 4u) << "one probe";
    EXPECT_EQ(requests[2], 5u);
    EXPECT_EQ(requests[3], 6u);
    EXPECT_EQ(requests[4], 6u + kTopics) << "the probe answered: the pass went on";
    EXPECT_EQ(requests[5], 6u + 2 * kTopics);
    EXPECT_EQ(checker.requestsFor(kTopics), 2u);

    // The line comes with the first failed pass and goes with the first that answers.
    ASSERT_EQ(screen.outageLines.size(), 2u);
    const QString line = screen.outageLines[0];
    EXPECT_TRUE(line == OutageLine(before.toSecsSinceEpoch()) ||
                line == OutageLine(afterFirstPass.toSecsSinceEpoch()))
        << line.toStdString();
    EXPECT_TRUE(line.startsWith(QStringLiteral("Форум не отвечает с "))) << line.toStdString();
    EXPECT_TRUE(screen.outageLines[1].isEmpty());

    if (!GetParam().tell) {
        EXPECT_TRUE(screen.hints.empty());
        return;
    }
    ASSERT_EQ(screen.hints.size(), 2u);
    // The notice follows the third failed pass, the other the first that answered.
    EXPECT_EQ(noticesAtEnd[1], 0u);
    EXPECT_EQ(noticesAtEnd[2], 1u);
    EXPECT_EQ(noticesAtEnd[3], 1u);
    EXPECT_EQ(noticesAtEnd[4], 2u);
    const auto& lost = screen.hints[0];
    EXPECT_EQ(lost.kind, ekCheckerLost);
    EXPECT_FALSE(lost.clickable);
    EXPECT_TRUE(lost.url.empty());
    EXPECT_EQ(lost.post.post, nullptr);
    EXPECT_EQ(lost.text, QStringLiteral("Нет связи со скриптом-чекером с %1. Темы не проверяются.")
                             .arg(line.section(' ', -1)));
    const auto& back = screen.hints[1];
    EXPECT_EQ(back.kind, ekCheckerBack);
    EXPECT_FALSE(back.clickable);
    EXPECT_EQ(back.text, QStringLiteral("Связь со скриптом-чекером восстановлена"));
}

INSTANTIATE_TEST_SUITE_P(Listener, DeadCheckerTest,
                         ::testing::Values(TellingCase{"Told", true},
                                           TellingCase{"PreferenceOff", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OutageFixture, ASingleFailedRequestChangesNothingTheUserSees) {
    RawCheckerServer checker;
    for (uint32_t id = 1; id <= 3; ++id) checker.answer(id, RawCheckerServer::Reply(200, "5"));
    std::atomic<int> asked{0};
    checker.answer(2, [&asked](RawCheckerServer::Exchange& e) {
        if (asked++ == 0)
            e.close();
        else
            RawCheckerServer::Reply(200, "5")(e);
    });
    UseChecker(checker.url());
    {
        std::lock_guard lock(state.watchLock);
        state.posts.clear();
    }
    for (uint32_t id = 1; id <= 3; ++id) AddTopic(id, 5);

    RunPasses(2);

    EXPECT_EQ(checker.requestsFor(3), 2u) << "the pass went on after the failure";
    EXPECT_EQ(screen.outageLines, std::vector<QString>{QString()}) << "only the first pass's";
    EXPECT_TRUE(screen.hints.empty());
    EXPECT_EQ(screen.count("refresh 2"), 0) << "the topic stays as it was";
}

// Formats an HTTP date (IMF-fixdate) `ahead` from now.
std::string HttpDate(std::chrono::seconds ahead) {
    const std::time_t when = std::time(nullptr) + ahead.count();
    std::tm tm{};
    gmtime_r(&when, &tm);
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday],
                  tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
    return text;
}

struct RetryCase {
    const char* name;
    int status;
    std::function<std::string()> retryAfter;
};

class RetryAfterTest : public OutageFixture, public ::testing::WithParamInterface<RetryCase> {};

// The first request gets a 503 or 429 asking for a pause of at least a
// second; nothing reaches the checker before its end, and the passes go on after.
TEST_P(RetryAfterTest, NoRequestUntilTheCheckerSaidSo) {
    RawCheckerServer checker;
    {
        std::lock_guard lock(state.watchLock);
        state.posts.clear();
    }
    for (uint32_t id = 1; id <= 3; ++id) {
        AddTopic(id, 5);
        checker.answer(id, RawCheckerServer::Reply(200, "5"));
    }
    std::atomic<int> asked{0};
    const RetryCase& c = GetParam();
    const std::string header = "Retry-After: " + c.retryAfter();
    checker.answer(1, [&asked, &c, header](RawCheckerServer::Exchange& e) {
        if (asked++ == 0)
            RawCheckerServer::Reply(c.status, "busy", {header})(e);
        else
            RawCheckerServer::Reply(200, "5")(e);
    });
    UseChecker(checker.url());

    StartListener();
    ASSERT_TRUE(PumpUntil([&] { return checker.requestsFor(1) >= 2; }, 10s));
    StopListener();

    const Clock::time_point refused = checker.arrivals(1)[0];
    for (uint32_t id = 1; id <= 3; ++id)
        for (Clock::time_point at : checker.arrivals(id))
            EXPECT_TRUE(at <= refused || at >= refused + 1s)
                << "topic " << id << " asked "
                << std::chrono::duration_cast<std::chrono::milliseconds>(at - refused).count()
                << " ms after the pause was asked for";
    for (const QString& line : screen.outageLines)
        EXPECT_TRUE(line.isEmpty()) << "a busy checker is no outage: " << line.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Listener, RetryAfterTest,
    ::testing::Values(RetryCase{"Seconds", 503, [] { return std::string("1"); }},
                      RetryCase{"TooManyRequests", 429, [] { return std::string("1"); }},
                      // Dates count whole seconds: two ahead is more than one from now.
                      RetryCase{"Date", 503, [] { return HttpDate(2s); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vigilo::test
