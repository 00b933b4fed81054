// The network as the program reads it: the rule that turns the desktop's
// words into a hold, and Qt's networkmanager backend against a stand-in
// NetworkManager on a bus of the test's own given as the system bus. Qt opens
// the system bus once per process: each case with a bus runs in a process of
// its own (see the registration).

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/DesktopNetworkReach.h"
#include "platform/NetworkReach.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/QtApp.h"

namespace vigilo::test {
namespace {

using namespace std::chrono_literals;

struct HoldCase {
    const char* name;
    // The words told, each a second after the one before.
    std::vector<NetworkWord> words;
    // Online a second after the last word, and `later` after it.
    bool online;
    std::chrono::seconds later;
    bool onlineLater;
};

class NetworkHoldRuleTable : public ::testing::TestWithParam<HoldCase> {};

TEST_P(NetworkHoldRuleTable, HoldsWhileThereIsNoNetworkAndBrieflyWhileItIsUnsure) {
    const HoldCase& c = GetParam();
    NetworkHoldRule rule;
    auto at = NetworkHoldRule::Clock::time_point(1000s);
    for (NetworkWord word : c.words) {
        rule.Tell(word, at);
        at += 1s;
    }
    EXPECT_EQ(rule.Online(at), c.online);
    EXPECT_EQ(rule.Online(at + c.later), c.onlineLater);
}

using enum NetworkWord;
constexpr auto kHold = NetworkHoldRule::kUnsureHold;

INSTANTIATE_TEST_SUITE_P(
    Words, NetworkHoldRuleTable,
    ::testing::Values(
        HoldCase{"NothingToldIsOnline", {}, true, 1h, true},
        HoldCase{"Reached", {Reached}, true, 1h, true},
        HoldCase{"NoNetworkHoldsAsLongAsItLasts", {Reached, None}, false, 10h, false},
        HoldCase{"BackFromNoNetwork", {None, Reached}, true, 1h, true},
        // NetworkManager reconnecting after "disconnected" or a sleep.
        HoldCase{"ConnectingAfterNoNetworkHolds", {None, Unsure}, false, 30s, false},
        HoldCase{"ConnectingHoldsOnlySoLong", {None, Unsure}, false, kHold, true},
        HoldCase{"AsleepAfterANetworkHolds", {Reached, Unsure}, false, 30s, false},
        HoldCase{"AnUnsureWordAgainKeepsItsStart", {None, Unsure, Unsure}, false, kHold - 2s, true},
        HoldCase{"ConnectedAtLast", {None, Unsure, Reached}, true, 1h, true},
        // NetworkManager unsure from the start says nothing.
        HoldCase{"UnsureFromTheStartHoldsNothing", {Unsure}, true, 1h, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NetworkReachFollowsNetworkManager, OfflineAndBackAgain) {
    EnsureQtApp();
    PrivateSessionBus systemBus;
    NetworkManagerStandIn manager(systemBus, NetworkManagerStandIn::kConnectedGlobal);
    ASSERT_TRUE(manager.ready());
    ASSERT_EQ(::setenv("DBUS_SYSTEM_BUS_ADDRESS", systemBus.address().c_str(), 1), 0);

    DesktopNetworkReach reach;
    ASSERT_EQ(reach.backend(), QStringLiteral("networkmanager"));
    EXPECT_TRUE(reach.Online());
    ASSERT_TRUE(manager.SetState(NetworkManagerStandIn::kDisconnected));
    EXPECT_TRUE(PumpUntil([&] { return !reach.Online(); }));
    // Reconnecting is no network yet.
    ASSERT_TRUE(manager.SetState(NetworkManagerStandIn::kConnecting));
    PumpUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_FALSE(reach.Online());
    ASSERT_TRUE(manager.SetState(NetworkManagerStandIn::kConnectedGlobal));
    EXPECT_TRUE(PumpUntil([&] { return reach.Online(); }));
}

TEST(NetworkReachWithoutNetworkManager, CountsAsOnline) {
    EnsureQtApp();
    // A bus with nobody on it: the backend does not load.
    PrivateSessionBus systemBus;
    ASSERT_EQ(::setenv("DBUS_SYSTEM_BUS_ADDRESS", systemBus.address().c_str(), 1), 0);
    DesktopNetworkReach reach;
    EXPECT_TRUE(reach.backend().isEmpty()) << reach.backend().toStdString();
    EXPECT_TRUE(reach.Online());
}

}  // namespace
}  // namespace vigilo::test
