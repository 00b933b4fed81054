// The machine's sleep as logind tells it: a stand-in org.freedesktop.login1
// on a bus of the test's own, given to the program as its system bus,
// says PrepareForSleep; the listener polls a scripted checker on 127.0.0.1.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <memory>

#include "platform/desktop/LogindSleep.h"
#include "tests/checking/ListenerFixture.h"
#include "tests/support/PrivateSessionBus.h"

namespace vigilo::test {
namespace {

using namespace std::chrono_literals;

const std::string kLogin1 = "org.freedesktop.login1";

class LogindSleepTest : public ListenerFixture {
protected:
    LogindSleep::Sources OnTheTestBus() const {
        return {LogindSleep::Sources::Bus::At, QString::fromStdString(bus_.address())};
    }

    // The name is activatable here: asking logind with auto-start would show.
    PrivateSessionBus bus_{{kLogin1}};
};

TEST_F(LogindSleepTest, WithoutLogindNothingIsStartedAndPollingGoesOn) {
    auto sleep = std::make_shared<SleepState>();
    LogindSleep logind(sleep, OnTheTestBus());
    EXPECT_TRUE(logind.listening());
    conditions.sleep = sleep;
    SetInterval(2);
    AddTopic(1, 2);
    Answer(1, "2");
    StartListener();
    ASSERT_TRUE(PumpUntil([&] { return RequestsFor(1) >= 3; }));
    StopListener();
    EXPECT_FALSE(sleep->asleep());
    EXPECT_FALSE(bus_.Activated(kLogin1)) << "logind was started";
}

TEST_F(LogindSleepTest, NoBusLeavesTheSleepUntold) {
    auto sleep = std::make_shared<SleepState>();
    LogindSleep logind(sleep,
                       {LogindSleep::Sources::Bus::At, QStringLiteral("unix:path=/nonexistent")});
    EXPECT_FALSE(logind.listening());
    LogindSleep none(sleep, {LogindSleep::Sources::Bus::None, {}});
    EXPECT_FALSE(none.listening());
}

// The program's own path: the system bus, found through DBUS_SYSTEM_BUS_ADDRESS.
// The only case here that opens the system bus, which Qt keeps for the process.
TEST_F(LogindSleepTest, PrepareForSleepGivesUpTheRequestAndTheWakeStartsAPass) {
    LogindStandIn logindStandIn(bus_);
    ASSERT_TRUE(logindStandIn.ready());
    ASSERT_EQ(::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_.address().c_str(), 1), 0);
    auto sleep = std::make_shared<SleepState>();
    LogindSleep logind(sleep, {LogindSleep::Sources::Bus::System, {}});
    ASSERT_TRUE(logind.listening());
    conditions.sleep = sleep;
    // Giving up must come from the sleep, not from the request's own limit.
    timing.requestTimeout = 60s;
    SetInterval(2);
    AddTopic(1, 2);
    AnswerBy(1, [](int asked) {
        return asked == 0 ? LocalHttpServer::Reply::Hang() : LocalHttpServer::Reply{200, "9"};
    });
    StartListener();
    ASSERT_TRUE(PumpUntil([&] { return RequestsFor(1) == 1; }));

    ASSERT_TRUE(logindStandIn.PrepareForSleep(true));
    ASSERT_TRUE(PumpUntil([&] { return sleep->asleep(); }));
    ASSERT_TRUE(PumpUntil([&] { return !screen.countdowns.empty(); }, 20s))
        << "the request under way was not given up";
    // Many intervals asleep, and nothing asked.
    ASSERT_TRUE(PumpSteps(100));
    EXPECT_EQ(RequestsFor(1), 1);
    EXPECT_TRUE(control->running());

    // From now on only the wake-up can start a pass.
    SetInterval(1'000'000);
    ASSERT_TRUE(logindStandIn.PrepareForSleep(false));
    ASSERT_TRUE(PumpUntil([&] { return screen.count("refresh 1") == 1; }));
    EXPECT_EQ(RequestsFor(1), 2);
    EXPECT_FALSE(bus_.Activated(kLogin1));
    StopListener();
}

}  // namespace
}  // namespace vigilo::test
