// The network as the program reads it: Qt's networkmanager backend against a
// stand-in NetworkManager on a bus of the test's own given as the system bus.
// Qt opens the system bus once per process: each case runs in a process of
// its own (see the registration).

#include <gtest/gtest.h>

#include <stdlib.h>

#include "platform/DesktopNetworkReach.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/QtApp.h"

namespace vigilo::test {
namespace {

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
