// A desktop with no session bus: the credential store cannot be reached.
#include <cstdlib>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QTemporaryDir>

#include "platform/FileOperations.h"
#include "platform/KeychainCredentialStore.h"
#include "tests/support/DataFileImages.h"
#include "watch/SettingsGrid.h"
#include "watch/SetupFile.h"

using namespace vigilo;
using namespace vigilo::test;
using Outcome = KeychainCredentialStore::Outcome;

namespace {

TEST(OfflineCredentialStore, FailsAtOnceInsteadOfTimingOut) {
    // The limit is long, but the outcome is what counts: Failed, not TimedOut, shows that the call
    // did not end by running out its 30 seconds.
    KeychainCredentialStore store(std::chrono::seconds(30));
    EXPECT_FALSE(store.WritePassword("proxy-password:/nowhere", "pw"));
    EXPECT_EQ(store.lastOutcome(), Outcome::Failed);
    // A missing password gives nullopt too; only lastOutcome tells an unreachable store from an
    // empty one.
    EXPECT_EQ(store.ReadPassword("proxy-password:/nowhere"), std::nullopt);
    EXPECT_EQ(store.lastOutcome(), Outcome::Failed);
}

TEST(OfflineCredentialStore, SettingsStillLoadAndSave) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const std::string dir = temp.path().toStdString();
    KeychainCredentialStore store(std::chrono::seconds(30));

    WatchState state;
    SettingsGrid grid;
    grid.setValue(SettingsGrid::ProxyHost, "proxy.example");
    grid.setValue(SettingsGrid::ProxyUser, "bob");
    grid.setValue(SettingsGrid::ProxyPassword, "pw-in-memory");
    // The save still returns 0 although the keyring write failed: the other settings must not be
    // lost with the password.
    ASSERT_EQ(SaveSetup(state, grid, store, dir), 0);
    EXPECT_EQ(store.lastOutcome(), Outcome::Failed);
    EXPECT_STREQ(state.settings.proxyPassword, "pw-in-memory") << "kept for this run";
    const auto bytes = ReadFile(JoinPath(dir, "setup.dat"));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), 2442u);
    // An unreachable keyring must not make the save fall back to writing the password into the
    // file.
    EXPECT_EQ(bytes->find("pw-in-memory"), std::string::npos);

    WatchState next;
    SettingsGrid nextGrid;
    // The user name comes back from the file. The password was stored nowhere, so it loads as
    // empty, and that is no load error.
    ASSERT_EQ(LoadSetup(next, nextGrid, store, dir), 0);
    EXPECT_STREQ(next.settings.proxyUser, "bob");
    EXPECT_STREQ(next.settings.proxyPassword, "");
    EXPECT_EQ(nextGrid.value(SettingsGrid::ProxyPassword), "");
}

}  // namespace

int main(int argc, char** argv) {
    // No bus to find: neither by address, nor in the runtime directory, nor
    // by autolaunch through a display.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    QTemporaryDir runtime;
    if (!runtime.isValid()) return 2;
    // Points at an empty folder, replacing any inherited value. The folder is removed when runtime
    // goes out of scope, so it must live until the tests have run.
    setenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit().constData(), 1);

    // Created after the environment is changed, so that Qt starts with no bus to find.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
