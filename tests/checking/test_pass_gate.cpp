// What may start a pass: the clock rule that notices a sleep, the loopback
// rule for the checker's address, and the gate that combines them with the
// desktop's word of a sleep and of the network.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "checking/LoopbackChecker.h"
#include "checking/PassGate.h"
#include "checking/SleepRule.h"

namespace vigilo::test {
namespace {

using namespace std::chrono_literals;

struct SleepCase {
    const char* what;
    std::chrono::milliseconds monotonic;  // how far each clock went over the step
    std::chrono::milliseconds boot;
    bool slept;
};

TEST(SleepRule, TellsASleepFromTheTwoClocks) {
    const SleepCase cases[] = {
        {"a plain step", 1000ms, 1000ms, false},
        {"a step the scheduler stretched", 2500ms, 2500ms, false},
        {"a little drift between the clocks", 1000ms, 1400ms, false},
        {"just under the gap", 1000ms, 3999ms, false},
        {"exactly the gap", 1000ms, 4000ms, true},
        {"a night asleep", 1000ms, 8h + 1000ms, true},
        {"a sleep over a step of no length", 0ms, 60s, true},
        {"a boot clock behind the monotonic one", 5000ms, 1000ms, false},
    };
    const ClockPair before{1000h, 1200h};  // the boot clock ahead: slept before
    for (const SleepCase& c : cases) {
        const ClockPair after{before.monotonic + c.monotonic, before.boot + c.boot};
        EXPECT_EQ(SleptBetween(before, after), c.slept) << c.what;
    }
}

TEST(LoopbackChecker, KnowsTheAddressesOfThisMachine) {
    const struct {
        const char* url;
        bool loopback;
    } cases[] = {
        {"http://127.0.0.1:8080/forums/post_test.php", true},
        {"http://127.45.6.7/post_test.php", true},
        {"https://127.255.255.254", true},
        {"http://localhost/forums/post_test.php", true},
        {"http://LocalHost:81/post_test.php", true},
        {"http://localhost./post_test.php", true},
        {"http://[::1]:8080/post_test.php", true},
        {"http://[0:0:0:0:0:0:0:1]/post_test.php", true},
        {"http://[::ffff:127.0.0.1]/post_test.php", true},
        {"http://user:secret@127.0.0.1/post_test.php", true},
        {"127.0.0.1/forums/post_test.php", true},
        {"http://127.0.0.1?post_id=1", true},
        {"http://forum.example/forums/post_test.php", false},
        // Numeric hosts outside the loopback nets, yet none of another
        // machine: the unspecified addresses ("this host").
        {"http://0.0.0.0/post_test.php", false},
        {"http://[::]/post_test.php", false},
        {"http://[::ffff:0.0.0.0]/post_test.php", false},
        // Look like loopback, are no address at all.
        {"http://127.0.0.256/post_test.php", false},
        {"http://1270.0.0.1/post_test.php", false},
        {"http://localhost.forum.example/post_test.php", false},
        {"http://127.0.0.1.forum.example/post_test.php", false},
        {"http://127.0.0.1@forum.example/post_test.php", false},
        {"http://[::1/post_test.php", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsLoopbackChecker(c.url), c.loopback) << c.url;
}

class SwitchedNetwork : public NetworkReach {
public:
    bool Online() const override { return online.load(); }
    std::atomic<bool> online{true};
};

// A gate over a fake pair of clocks, a sleep the test tells and a network it switches.
class PassGateTest : public ::testing::Test {
protected:
    PassGate MakeGate() {
        PassConditions conditions;
        conditions.sleep = sleep;
        conditions.network = network;
        conditions.clocks = [this] { return clocks; };
        return PassGate(conditions);
    }
    // One second of wait on both clocks; `asleep` more on the boot clock only.
    void Step(std::chrono::milliseconds asleep = 0ms) {
        clocks.monotonic += 1s;
        clocks.boot += 1s + asleep;
    }

    ClockPair clocks{10s, 10s};
    std::shared_ptr<SleepState> sleep = std::make_shared<SleepState>();
    std::shared_ptr<SwitchedNetwork> network = std::make_shared<SwitchedNetwork>();
};

TEST_F(PassGateTest, PlainStepsNeitherHoldNorHurry) {
    PassGate gate = MakeGate();
    for (int i = 0; i < 5; ++i) {
        Step();
        const PassGate::Look look = gate.Check(false);
        EXPECT_TRUE(look.open());
        EXPECT_FALSE(look.due);
    }
}

TEST_F(PassGateTest, ASleepSeenOnTheClocksMakesAPassDueOnce) {
    PassGate gate = MakeGate();
    Step(2h);
    EXPECT_TRUE(gate.Check(false).due);
    Step();
    EXPECT_FALSE(gate.Check(false).due);
}

TEST_F(PassGateTest, AToldSleepHoldsAndItsEndMakesAPassDue) {
    PassGate gate = MakeGate();
    sleep->BeginSleep();
    EXPECT_TRUE(sleep->interrupt()->Raised());
    for (int i = 0; i < 3; ++i) {
        Step();
        const PassGate::Look look = gate.Check(true);
        EXPECT_EQ(look.hold, PassGate::Hold::Asleep);
        EXPECT_FALSE(look.due);
    }
    sleep->EndSleep();
    EXPECT_FALSE(sleep->interrupt()->Raised());
    Step();
    EXPECT_TRUE(gate.Check(true).due);
    Step();
    EXPECT_FALSE(gate.Check(true).due);
}

TEST_F(PassGateTest, ASleepBetweenTwoLooksStillMakesAPassDue) {
    PassGate gate = MakeGate();
    sleep->BeginSleep();
    sleep->EndSleep();
    Step();
    EXPECT_TRUE(gate.Check(false).due);
}

TEST_F(PassGateTest, AWakeSeenOnTheClocksEndsASleepWhoseEndNeverCame) {
    PassGate gate = MakeGate();
    sleep->BeginSleep();
    Step(30min);
    const PassGate::Look look = gate.Check(false);
    EXPECT_TRUE(look.open());
    EXPECT_TRUE(look.due);
    EXPECT_FALSE(sleep->asleep());
    EXPECT_FALSE(sleep->interrupt()->Raised());
    // logind's late word of the same wake-up asks for no second pass.
    sleep->EndSleep();
    Step();
    EXPECT_FALSE(gate.Check(false).due);
}

TEST_F(PassGateTest, ASleepToldButNeverTakenHoldsOnlySoLong) {
    PassGate gate = MakeGate();
    sleep->BeginSleep();
    // The first look finds it; its two minutes count from there.
    ASSERT_EQ(gate.Check(false).hold, PassGate::Hold::Asleep);
    // The machine stays awake: the monotonic clock runs on, step by step.
    for (auto awake = 1s; awake < PassGate::kSleepNeverCame; awake += 1s) {
        Step();
        ASSERT_EQ(gate.Check(false).hold, PassGate::Hold::Asleep) << awake.count() << " s";
    }
    Step();
    const PassGate::Look look = gate.Check(false);
    EXPECT_TRUE(look.open());
    EXPECT_TRUE(look.due);
    EXPECT_FALSE(sleep->interrupt()->Raised());
}

// The word of a sleep that comes at the end of a long pass: the pass's
// minutes, awake before the word, do not count against the sleep.
TEST_F(PassGateTest, ALongPassBeforeTheWordOfASleepDoesNotEndIt) {
    PassGate gate = MakeGate();
    Step();
    ASSERT_TRUE(gate.Check(false).open());
    clocks.monotonic += 10min;  // a pass over many topics
    clocks.boot += 10min;
    sleep->BeginSleep();
    const PassGate::Look look = gate.Check(false);
    EXPECT_EQ(look.hold, PassGate::Hold::Asleep);
    EXPECT_TRUE(sleep->asleep());
    EXPECT_TRUE(sleep->interrupt()->Raised()) << "requests went out while the machine suspends";
    // From here on the machine stays awake: the rule's two minutes hold.
    for (auto awake = 1s; awake < PassGate::kSleepNeverCame; awake += 1s) {
        Step();
        ASSERT_EQ(gate.Check(false).hold, PassGate::Hold::Asleep) << awake.count() << " s";
    }
    Step();
    EXPECT_TRUE(gate.Check(false).due);
}

TEST_F(PassGateTest, NoNetworkHoldsUntilItComesBack) {
    PassGate gate = MakeGate();
    network->online = false;
    for (int i = 0; i < 3; ++i) {
        Step();
        const PassGate::Look look = gate.Check(false);
        EXPECT_EQ(look.hold, PassGate::Hold::Offline);
        EXPECT_FALSE(look.due);
    }
    network->online = true;
    Step();
    EXPECT_TRUE(gate.Check(false).due);
    Step();
    EXPECT_FALSE(gate.Check(false).due);
}

TEST_F(PassGateTest, ALoopbackCheckerIsAskedWithoutANetwork) {
    PassGate gate = MakeGate();
    network->online = false;
    Step();
    const PassGate::Look look = gate.Check(true);
    EXPECT_TRUE(look.open());
    EXPECT_FALSE(look.due);
}

TEST_F(PassGateTest, AWakeUpIntoNoNetworkWaitsForTheNetwork) {
    PassGate gate = MakeGate();
    network->online = false;
    Step(1h);
    EXPECT_EQ(gate.Check(false).hold, PassGate::Hold::Offline);
    Step();
    EXPECT_FALSE(gate.Check(false).open());
    network->online = true;
    Step();
    EXPECT_TRUE(gate.Check(false).due);
}

TEST_F(PassGateTest, WithoutDesktopWordOnlyTheClocksCount) {
    PassConditions conditions;
    conditions.clocks = [this] { return clocks; };
    PassGate gate(conditions);
    Step();
    EXPECT_TRUE(gate.Check(false).open());
    EXPECT_FALSE(gate.Check(false).due);
    Step(10s);
    EXPECT_TRUE(gate.Check(false).due);
}

}  // namespace
}  // namespace vigilo::test
