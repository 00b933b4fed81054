// The listener while the wall clock steps: run under libfaketime, whose
// offset the test changes through FAKETIME_TIMESTAMP_FILE (the monotonic
// clocks left alone, as an NTP step or a manual change leaves them). The
// countdown goes down one a step and the passes come on time whatever the
// wall clock does; each answer's last-query time is the local time the
// machine gives at that answer.

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/checking/ListenerFixture.h"
#include "watch/DateTime.h"

namespace vigilo::test {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kInterval = 40;  // steps of 5 ms

// The local date-time of the real clock: the system call, past libfaketime.
double RealLocalDateTime() {
    timespec ts{};
    ::syscall(SYS_clock_gettime, CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    return DateTimeFromLocal(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                             local.tm_min, local.tm_sec);
}

class ListenerClockTest : public ListenerFixture {
protected:
    void SetUp() override {
        const char* file = std::getenv("FAKETIME_TIMESTAMP_FILE");
        ASSERT_NE(file, nullptr) << "run under libfaketime (see the test's registration)";
        offsetFile_ = file;
        Step("+0");
    }
    void TearDown() override { Step("+0"); }
    void Step(const std::string& offset) { std::ofstream(offsetFile_) << offset << "\n"; }

    bool PumpPasses(int passes) {
        const int until = screen.count("countdown >>>>>>>Проверка>>>>>>>>") + passes;
        return PumpUntil([&] { return screen.count("countdown >>>>>>>Проверка>>>>>>>>") >= until; },
                         30s);
    }
    // The last-query time of topic 1 less the real local time now, in hours.
    double LastQueryAheadHours() {
        std::lock_guard lock(state.watchLock);
        return (state.posts.FindById(1)->lastQuery - RealLocalDateTime()) * 24;
    }

    std::string offsetFile_;
};

TEST_F(ListenerClockTest, StepsOfTheWallClockKeepTheCountdownAndThePassesOnTime) {
    state.settings.interval = kInterval;
    AddTopic(1, 2);
    // A new count at every pass, so that every pass records its time.
    AnswerBy(1, [](int asked) { return LocalHttpServer::Reply{200, std::to_string(3 + asked)}; });
    StartListener();
    ASSERT_TRUE(PumpPasses(1));
    EXPECT_NEAR(LastQueryAheadHours(), 0, 0.05);

    Step("+2h");
    ASSERT_TRUE(PumpPasses(2));
    EXPECT_NEAR(LastQueryAheadHours(), 2, 0.05);

    Step("-2h");
    ASSERT_TRUE(PumpPasses(2));
    EXPECT_NEAR(LastQueryAheadHours(), -2, 0.05);
    StopListener();

    // Every step of every wait took the countdown down by one, and each
    // wait ended with its pass: nothing stalled and nothing was skipped.
    int expected = static_cast<int>(kInterval) - 1;
    int passes = 0;
    for (const QString& text : screen.countdowns) {
        if (text == QStringLiteral(">>>>>>>Проверка>>>>>>>>")) {
            EXPECT_EQ(expected, 0) << "a wait ended early";
            expected = static_cast<int>(kInterval) - 1;
            ++passes;
            continue;
        }
        EXPECT_EQ(text, QStringLiteral("Проверка через %1 c").arg(expected));
        --expected;
    }
    EXPECT_GE(passes, 5);
    // One pass per wait, and the first: the last may have been stopped unsent.
    EXPECT_GE(RequestsFor(1), passes);
    EXPECT_LE(RequestsFor(1), passes + 1);
}

}  // namespace
}  // namespace vigilo::test
