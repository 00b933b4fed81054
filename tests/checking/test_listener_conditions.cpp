// The listener around a sleep and without a network: the desktop's word comes
// from stand-ins the test drives (a SleepState, a switched network, a pair of
// clocks), the checker is a scripted server on 127.0.0.1.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "tests/checking/ListenerFixture.h"

namespace vigilo::test {
namespace {

using namespace std::chrono_literals;

// Long enough that only a wake-up or the network's return explains a pass.
constexpr uint32_t kNoPassSoon = 1'000'000;
// Short enough that passes would follow each other if nothing held them.
constexpr uint32_t kPassesOften = 2;

class SwitchedNetwork : public NetworkReach {
public:
    bool Online() const override { return online.load(); }
    std::atomic<bool> online{true};
};

class ListenerConditionsTest : public ListenerFixture {
protected:
    // The listener's clocks: the boot-time one runs ahead of the monotonic
    // one by the seconds the test stores, as after a sleep that long.
    std::shared_ptr<std::atomic<int64_t>> SleepableClocks() {
        auto asleepFor = std::make_shared<std::atomic<int64_t>>(0);
        conditions.clocks = [asleepFor] {
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            return ClockPair{now, now + std::chrono::seconds(asleepFor->load())};
        };
        return asleepFor;
    }
    int32_t RepliesOf(uint32_t id) {
        std::lock_guard lock(state.watchLock);
        return state.posts.FindById(id)->replies;
    }
};

TEST_F(ListenerConditionsTest, SleepGivesUpTheRequestUnderWayAndTheWakeAsksItAgain) {
    auto sleep = std::make_shared<SleepState>();
    conditions.sleep = sleep;
    // Not the request's own limit: giving up must come from the sleep.
    timing.requestTimeout = 60s;
    SetInterval(kPassesOften);
    AddTopic(1, 2);
    AnswerBy(1, [](int asked) {
        return asked == 0 ? LocalHttpServer::Reply::Hang() : LocalHttpServer::Reply{200, "5"};
    });
    StartListener();
    ASSERT_TRUE(PumpUntil([&] { return RequestsFor(1) == 1; }));
    ASSERT_TRUE(screen.countdowns.empty()) << "the first request should still be held";

    sleep->BeginSleep();
    // The pass ends although its request never got an answer.
    ASSERT_TRUE(PumpUntil([&] { return !screen.countdowns.empty(); }, 20s));
    EXPECT_EQ(RepliesOf(1), 2);
    // Asleep: many intervals go by, and nothing is asked.
    ASSERT_TRUE(PumpSteps(100));
    EXPECT_EQ(RequestsFor(1), 1);
    EXPECT_TRUE(control->running()) << "going to sleep must not end the listener";

    SetInterval(kNoPassSoon);
    sleep->EndSleep();
    ASSERT_TRUE(PumpUntil([&] { return RequestsFor(1) == 2; }));
    ASSERT_TRUE(PumpUntil([&] { return screen.count("refresh 1") == 1; }));
    EXPECT_EQ(RepliesOf(1), 5);
    StopListener();
}

TEST_F(ListenerConditionsTest, AWakeSeenOnlyOnTheClocksStartsAPassAtOnce) {
    auto asleepFor = SleepableClocks();
    SetInterval(kNoPassSoon);
    AddTopic(1, 2);
    Answer(1, "2");
    StartListener();
    ASSERT_TRUE(PumpUntil([&] { return RequestsFor(1) == 1; }));
    ASSERT_TRUE(PumpSteps(20));
    EXPECT_EQ(RequestsFor(1), 1);

    asleepFor->store(8 * 3600);
    ASSERT_TRUE(PumpUntil([&] { return RequestsFor(1) == 2; }));
    // One wake-up, one pass.
    ASSERT_TRUE(PumpSteps(20));
    EXPECT_EQ(RequestsFor(1), 2);
    StopListener();
}

// A checker that asked for an hour's pause, and a night's sleep after it:
// the pause is over by the checker's clock, so the wake-up pass asks at once.
TEST_F(ListenerConditionsTest, APauseTheCheckerAskedForRunsOnWhileTheMachineSleeps) {
    auto asleepFor = SleepableClocks();
    SetInterval(kPassesOften);
    AddTopic(1, 2);
    AnswerBy(1, [](int asked) {
        return asked == 0 ? LocalHttpServer::Reply{503, "busy", {{"Retry-After", "3600"}}}
                          : LocalHttpServer::Reply{200, "5"};
    });
    StartListener();
    ASSERT_TRUE(PumpUntil([&] { return RequestsFor(1) == 1; }));
    // Passes come and go within the pause, asking nothing.
    ASSERT_TRUE(PumpSteps(10));
    EXPECT_EQ(RequestsFor(1), 1);

    SetInterval(kNoPassSoon);
    asleepFor->store(8 * 3600);
    ASSERT_TRUE(PumpUntil([&] { return RequestsFor(1) == 2; }));
    ASSERT_TRUE(PumpUntil([&] { return RepliesOf(1) == 5; }));
    StopListener();
}

TEST_F(ListenerConditionsTest, NothingIsAskedWithoutANetworkAndItsReturnStartsAPass) {
    // A checker elsewhere, reached through a proxy on this machine: nothing
    // leaves the machine, and the checker's address is not a loopback one.
    LocalHttpServer proxy;
    std::atomic<int> proxied{0};
    proxy.setHandler([&](const LocalHttpServer::Request&) {
        ++proxied;
        return LocalHttpServer::Reply{200, "7"};
    });
    SetFieldText(state.settings.checkerUrl, "http://forum.example/forums/post_test.php");
    SetFieldText(state.settings.proxyHost, "127.0.0.1");
    state.settings.proxyPort = proxy.port();
    auto network = std::make_shared<SwitchedNetwork>();
    network->online = false;
    conditions.network = network;
    SetInterval(kPassesOften);
    AddTopic(1, 2);
    StartListener();

    ASSERT_TRUE(PumpSteps(100));
    EXPECT_EQ(proxied.load(), 0);
    EXPECT_TRUE(std::all_of(screen.countdowns.begin(), screen.countdowns.end(),
                            [](const QString& text) { return text == QStringLiteral("Нет сети"); }))
        << screen.countdowns.back().toStdString();

    SetInterval(kNoPassSoon);
    network->online = true;
    ASSERT_TRUE(PumpUntil([&] { return RepliesOf(1) == 7; }));
    EXPECT_EQ(proxied.load(), 1);
    EXPECT_TRUE(proxy.requests().front().target.starts_with("http://forum.example/"));
    // Back online, the countdown counts again.
    ASSERT_TRUE(PumpSteps(2));
    EXPECT_TRUE(screen.countdowns.back().startsWith(QStringLiteral("Проверка через")))
        << screen.countdowns.back().toStdString();
    StopListener();
}

TEST_F(ListenerConditionsTest, ALoopbackCheckerIsAskedWithoutANetwork) {
    auto network = std::make_shared<SwitchedNetwork>();
    network->online = false;
    conditions.network = network;
    SetInterval(kPassesOften);
    AddTopic(1, 2);
    Answer(1, "2");
    StartListener();
    ASSERT_TRUE(PumpUntil([&] { return RequestsFor(1) >= 3; }));
    for (const QString& text : screen.countdowns) EXPECT_NE(text, QStringLiteral("Нет сети"));
    StopListener();
}

}  // namespace
}  // namespace vigilo::test
