// A secret service that takes every call and never answers (a keyring waiting
// for an unlock prompt nobody sees). Runs under tests/support/with-keyring.sh
// for the private bus; libsecret is pointed at the silent service instead of
// the keyring.
#include <atomic>
#include <cstdlib>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include "platform/FileOperations.h"
#include "platform/KeychainCredentialStore.h"
#include "tests/support/DataFileImages.h"
#include "watch/SettingsGrid.h"
#include "watch/SetupFile.h"

using namespace vigilo;
using namespace vigilo::test;
using Outcome = KeychainCredentialStore::Outcome;

namespace {

constexpr const char* kSilentService = "org.vigilo.test.SilentSecrets";

std::atomic<int> callsTaken{0};

// Runs the event loop until done() or the limit.
template <typename Done>
bool WaitUntil(Done done, std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return done();
}

class SilentSecretService : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override {
        ++callsTaken;
        return true;  // taken, and never answered
    }
};

TEST(SilentCredentialStore, EveryCallEndsAtTheTimeLimit) {
    KeychainCredentialStore store(std::chrono::milliseconds(300));
    EXPECT_FALSE(store.WritePassword("proxy-password:/silent", "pw"));
    EXPECT_EQ(store.lastOutcome(), Outcome::TimedOut);
    // The job did reach the service, and was left waiting there (not
    // stuck on the way: under a sanitizer connecting alone can take a while).
    EXPECT_TRUE(WaitUntil([] { return callsTaken.load() > 0; }, std::chrono::seconds(20)))
        << "the silent service was never asked";
    // The abandoned job still waits; the next one is bounded all the same.
    EXPECT_EQ(store.ReadPassword("proxy-password:/silent"), std::nullopt);
    EXPECT_EQ(store.lastOutcome(), Outcome::TimedOut);
}

TEST(SilentCredentialStore, SettingsStillLoadAndSave) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const std::string dir = temp.path().toStdString();
    KeychainCredentialStore store(std::chrono::milliseconds(300));

    WatchState state;
    SettingsGrid grid;
    grid.setValue(SettingsGrid::ProxyUser, "bob");
    grid.setValue(SettingsGrid::ProxyPassword, "pw-in-memory");
    ASSERT_EQ(SaveSetup(state, grid, store, dir), 0);
    EXPECT_EQ(store.lastOutcome(), Outcome::TimedOut);
    EXPECT_STREQ(state.settings.proxyPassword, "pw-in-memory");

    WatchState next;
    SettingsGrid nextGrid;
    ASSERT_EQ(LoadSetup(next, nextGrid, store, dir), 0);
    EXPECT_EQ(store.lastOutcome(), Outcome::TimedOut);
    EXPECT_STREQ(next.settings.proxyUser, "bob");
    EXPECT_STREQ(next.settings.proxyPassword, "");
}

// The program is ending while "Сохранить настройки" waits for the keyring:
// the wait ends at once, the password stays for this run, and no later call
// waits again.
TEST(SilentCredentialStore, AnAbandonedWaitEndsAtOnce) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    KeychainCredentialStore store(std::chrono::seconds(60));
    WatchState state;
    SettingsGrid grid;
    grid.setValue(SettingsGrid::ProxyUser, "bob");
    grid.setValue(SettingsGrid::ProxyPassword, "pw-in-memory");
    // Asked from inside the wait, as a termination signal is.
    const int before = callsTaken.load();
    QTimer abandon;
    abandon.setInterval(10);
    QObject::connect(&abandon, &QTimer::timeout, [&] {
        if (callsTaken.load() > before) store.Abandon();
    });
    abandon.start();
    ASSERT_EQ(SaveSetup(state, grid, store, temp.path().toStdString()), 0);
    abandon.stop();
    EXPECT_EQ(store.lastOutcome(), Outcome::Abandoned) << "not the time limit";
    EXPECT_STREQ(state.settings.proxyPassword, "pw-in-memory");

    EXPECT_FALSE(store.WritePassword("proxy-password:/silent", "pw"));
    EXPECT_EQ(store.lastOutcome(), Outcome::Abandoned);
    EXPECT_EQ(store.ReadPassword("proxy-password:/silent"), std::nullopt);
    EXPECT_EQ(store.lastOutcome(), Outcome::Abandoned);
}

}  // namespace

int main(int argc, char** argv) {
    setenv("SECRET_SERVICE_BUS_NAME", kSilentService, 1);
    QCoreApplication app(argc, argv);

    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "silent");
    SilentSecretService service;
    if (!bus.isConnected() || !bus.registerService(kSilentService) ||
        !bus.registerVirtualObject("/", &service, QDBusConnection::SubPath)) {
        fprintf(stderr, "cannot offer the silent service: %s\n",
                qPrintable(bus.lastError().message()));
        return 2;
    }
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    bus.unregisterObject("/");
    return result;
}
