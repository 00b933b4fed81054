// The real program through a sleep, without a network and through steps of
// the wall clock: a stand-in logind or NetworkManager on a bus of the test's
// own given as the system bus, and libfaketime with an offset the test
// changes while the program runs. The checker on 127.0.0.1 records when each
// request arrives.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/DataFileImages.h"
#include "tests/support/Files.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/ProgramUnderX.h"
#include "tests/support/RawCheckerServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/XServer.h"

namespace vigilo::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kTopic = 1000;

class SleepEndToEnd : public ::testing::Test {
protected:
    void Start(uint32_t intervalSeconds, std::map<std::string, std::string> environment) {
        WriteFile(data_.file("posts.dat"), Record("Topic", 3, kTopic, 5, 5));
        // The count the list already has: passes, and no notice.
        checker_.answer(kTopic, RawCheckerServer::Reply(200, "5"));
        WriteFile(data_.file("setup.dat"), SetupFile(checker_.url(), intervalSeconds));
        UnderX how = ProgramIn(VIGILO_BINARY, runtime_, data_);
        how.environment = std::move(environment);
        vigilo_ = StartUnderX(x_, how);
    }
    bool WaitForRequests(std::size_t count, std::chrono::milliseconds limit) {
        return WaitFor([&] { return checker_.requestsFor(kTopic) >= count; }, limit, vigilo_.get(),
                       20ms);
    }
    void EndsOnSigterm() {
        test::Terminate(*vigilo_, [this] { return Log(); });
    }
    std::string Log() const { return ReadFile(runtime_.file("vigilo.log")).value_or(""); }

    XServer x_;
    TempDir runtime_;
    TempDir data_;
    RawCheckerServer checker_;
    std::unique_ptr<ChildProcess> vigilo_;
};

TEST_F(SleepEndToEnd, LogindsWakeUpStartsAPassLongBeforeTheIntervalEnds) {
    PrivateSessionBus systemBus({"org.freedesktop.login1"});
    LogindStandIn logind(systemBus);
    ASSERT_TRUE(logind.ready());
    Start(300, {{"DBUS_SYSTEM_BUS_ADDRESS", systemBus.address()}});
    ASSERT_TRUE(WaitForRequests(1, 60s)) << Log();
    // The program follows the signal once its start-up is over.
    std::this_thread::sleep_for(2s);

    ASSERT_TRUE(logind.PrepareForSleep(true));
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(checker_.requestsFor(kTopic), 1u) << "asked while asleep";
    ASSERT_TRUE(logind.PrepareForSleep(false));
    // The interval has 295 s to go: only the wake-up explains a pass now.
    ASSERT_TRUE(WaitForRequests(2, 60s)) << Log();
    EXPECT_FALSE(systemBus.Activated("org.freedesktop.login1"));
    EndsOnSigterm();
}

TEST_F(SleepEndToEnd, WithoutANetworkNothingIsAskedUntilNetworkManagerSaysItIsBack) {
    PrivateSessionBus systemBus;
    NetworkManagerStandIn manager(systemBus, NetworkManagerStandIn::kDisconnected);
    ASSERT_TRUE(manager.ready());
    // A checker elsewhere, reached through a proxy on this machine, so that
    // nothing leaves it.
    LocalHttpServer proxy;
    proxy.setHandler([](const LocalHttpServer::Request&) {
        return LocalHttpServer::Reply{200, "5"};
    });
    WriteFile(data_.file("posts.dat"), Record("Topic", 3, kTopic, 5, 5));
    SetupBytes setup;
    setup.checkerUrl = "http://forum.example/forums/post_test.php";
    setup.interval = 300;
    setup.proxyHost = "127.0.0.1";
    setup.proxyPort = proxy.port();
    WriteFile(data_.file("setup.dat"), SetupFileBytes(setup));
    UnderX how = ProgramIn(VIGILO_BINARY, runtime_, data_);
    how.environment = {{"DBUS_SYSTEM_BUS_ADDRESS", systemBus.address()}};
    vigilo_ = StartUnderX(x_, how);
    ASSERT_FALSE(WaitForWindow(x_, "Vigilo", 60s, vigilo_.get()).empty()) << Log();
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(proxy.requests().empty()) << "asked without a network";

    ASSERT_TRUE(manager.SetState(NetworkManagerStandIn::kConnectedGlobal));
    // The interval has most of its 300 s to go: only the network's return
    // explains a pass now.
    ASSERT_TRUE(proxy.waitForRequests(1, 60s)) << Log();
    EXPECT_TRUE(proxy.requests().front().target.starts_with("http://forum.example/"));
    EndsOnSigterm();
}

TEST_F(SleepEndToEnd, ALoopbackCheckerIsAskedWithoutANetwork) {
    PrivateSessionBus systemBus;
    NetworkManagerStandIn manager(systemBus, NetworkManagerStandIn::kDisconnected);
    ASSERT_TRUE(manager.ready());
    Start(300, {{"DBUS_SYSTEM_BUS_ADDRESS", systemBus.address()}});
    ASSERT_TRUE(WaitForRequests(1, 60s)) << Log();
    EndsOnSigterm();
}

// Between two requests, as the checker saw them arrive.
std::chrono::milliseconds Gap(const std::vector<Clock::time_point>& arrivals, std::size_t second) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(arrivals.at(second) -
                                                                 arrivals.at(second - 1));
}

TEST_F(SleepEndToEnd, StepsOfTheWallClockNeitherStallNorHurryThePasses) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer's runtime must come first in the process, which a preloaded
    // libfaketime prevents; the plain build runs this.
    GTEST_SKIP() << "libfaketime cannot be preloaded into a sanitized program";
#endif
    const std::string offset = runtime_.file("faketime-offset");
    const auto step = [&](const char* to) { std::ofstream(offset) << to << "\n"; };
    step("+0");
    // As an NTP step or a manual change: the wall clock moves, the monotonic
    // clocks do not.
    Start(4, {{"LD_PRELOAD", VIGILO_LIBFAKETIME},
              {"FAKETIME_TIMESTAMP_FILE", offset},
              {"FAKETIME_NO_CACHE", "1"},
              {"DONT_FAKE_MONOTONIC", "1"}});
    ASSERT_TRUE(WaitForRequests(2, 60s)) << Log();
    step("+2h");
    ASSERT_TRUE(WaitForRequests(3, 60s)) << Log();
    step("-2h");
    ASSERT_TRUE(WaitForRequests(4, 60s)) << Log();
    const std::vector<Clock::time_point> arrivals = checker_.arrivals(kTopic);
    // A stall would wait for the wall clock to come back (two hours), a
    // hurry would ask at once; a pass on time comes an interval later.
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_GE(Gap(arrivals, i), 2s) << "pass " << i;
        EXPECT_LE(Gap(arrivals, i), 10s) << "pass " << i;
    }
    EndsOnSigterm();
}

}  // namespace
}  // namespace vigilo::test
