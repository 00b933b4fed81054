// The desktop's Do Not Disturb as the program reads it: on a session bus of
// the test's own, with stand-ins for a notification server and for xfconf
// that the bus would start if anyone asked for them with auto-start; and
// GNOME's switch in a keyfile of a temporary XDG_CONFIG_HOME.

#include <gtest/gtest.h>

#include <malloc.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QFile>
#include <QTest>
#include <iostream>
#include <memory>
#include <string>

#include "platform/desktop/DoNotDisturb.h"
#include "platform/desktop/GnomeBannerSetting.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/QtApp.h"
#include "tests/support/TempDir.h"

namespace vigilo::test {
namespace {

using namespace std::chrono_literals;

const std::string kNotifications = "org.freedesktop.Notifications";
const std::string kXfconf = "org.xfce.Xfconf";

class DoNotDisturbTest : public ::testing::Test {
protected:
    DoNotDisturbTest() { EnsureQtApp(); }

    std::unique_ptr<DesktopDoNotDisturb> Watch() {
        auto watch = std::make_unique<DesktopDoNotDisturb>(DesktopDoNotDisturb::Sources{
            DesktopDoNotDisturb::Sources::Bus::At, QString::fromStdString(bus_.address()), false});
        QObject::connect(watch.get(), &DesktopDoNotDisturb::changed, [this] { ++changes_; });
        return watch;
    }

    // Nothing the program did may have started a service.
    void ExpectNothingStarted() {
        EXPECT_FALSE(bus_.Activated(kNotifications)) << "a notification server was started";
        EXPECT_FALSE(bus_.Activated(kXfconf)) << "xfconfd was started";
    }

    PrivateSessionBus bus_{{kNotifications, kXfconf}};
    int changes_ = 0;
};

TEST_F(DoNotDisturbTest, NoServiceOnTheBusAsksForQuietAndNoneIsStarted) {
    const auto watch = Watch();
    ASSERT_TRUE(watch->busConnected());
    ASSERT_TRUE(PumpUntil([&] { return watch->settled(); }));
    const DesktopDoNotDisturb::State state = watch->state();
    EXPECT_FALSE(state.notificationsInhibited);
    EXPECT_FALSE(state.xfceDoNotDisturb);
    EXPECT_TRUE(state.bannersShown);
    // The bus would have started them by now if asked to.
    QTest::qWait(500);
    ExpectNothingStarted();
}

TEST_F(DoNotDisturbTest, FollowsInhibitedAndXfconfAsTheyChangeAndTheServersGo) {
    DesktopStandIn standIn(bus_);
    ASSERT_TRUE(standIn.ready());
    const auto watch = Watch();
    ASSERT_TRUE(PumpUntil([&] { return watch->settled(); }));
    EXPECT_FALSE(watch->state().notificationsInhibited);

    ASSERT_TRUE(standIn.SetInhibited(true));
    EXPECT_TRUE(PumpUntil([&] { return watch->state().notificationsInhibited; }));
    ASSERT_TRUE(standIn.SetInhibited(false));
    EXPECT_TRUE(PumpUntil([&] { return !watch->state().notificationsInhibited; }));

    ASSERT_TRUE(standIn.SetXfceDoNotDisturb(true));
    EXPECT_TRUE(PumpUntil([&] { return watch->state().xfceDoNotDisturb; }));
    ASSERT_TRUE(standIn.ResetXfceDoNotDisturb());
    EXPECT_TRUE(PumpUntil([&] { return !watch->state().xfceDoNotDisturb; }));

    // A server that ends leaves nobody asking for quiet.
    ASSERT_TRUE(standIn.SetInhibited(true));
    ASSERT_TRUE(standIn.SetXfceDoNotDisturb(true));
    ASSERT_TRUE(PumpUntil(
        [&] { return watch->state().notificationsInhibited && watch->state().xfceDoNotDisturb; }));
    const int before = changes_;
    standIn.Stop();
    EXPECT_TRUE(PumpUntil([&] {
        return !watch->state().notificationsInhibited && !watch->state().xfceDoNotDisturb;
    }));
    // Changes close together are told together, a moment later.
    EXPECT_TRUE(PumpUntil([&] { return changes_ > before; }))
        << "the queue must hear that the hold may end";
    ExpectNothingStarted();
}

TEST_F(DoNotDisturbTest, AServerThatComesLaterIsAskedWhenItComes) {
    const auto watch = Watch();
    ASSERT_TRUE(PumpUntil([&] { return watch->settled(); }));
    // Inhibited from its start: no change is signalled, only the new owner.
    DesktopStandIn standIn(bus_, true);
    ASSERT_TRUE(standIn.ready());
    EXPECT_TRUE(PumpUntil([&] { return watch->state().notificationsInhibited; }));
    ExpectNothingStarted();
}

TEST_F(DoNotDisturbTest, WithoutABusNothingAsksForQuiet) {
    DesktopDoNotDisturb watch(
        DesktopDoNotDisturb::Sources{DesktopDoNotDisturb::Sources::Bus::None, {}, false});
    EXPECT_FALSE(watch.busConnected());
    EXPECT_TRUE(watch.settled());
    EXPECT_FALSE(watch.state().notificationsInhibited);
    EXPECT_TRUE(watch.state().bannersShown);
}

// Heap in use, in kB: what is still held, whether or not the allocator has
// handed freed pages back.
long HeapInUseKb() {
    return static_cast<long>(::mallinfo2().uordblks / 1024);
}

// Resident memory of this process, in kB.
long ResidentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// A notification server that never answers and floods the bus: Inhibited
// true again and again, or Inhibited invalidated again and again. The
// floods are bounded in count and time; the figures go to the log.
class DoNotDisturbFloodTest : public DoNotDisturbTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(flood_.ready());
        watch_ = Watch();
        // Its first Get is never answered: the watch waits out its own limit.
        ASSERT_TRUE(PumpUntil([&] { return watch_->settled(); }));
        startKb_ = ResidentKb();
        startHeapKb_ = HeapInUseKb();
        changes_ = 0;
    }

    // Pumps until the flood is over; true when it did not end in time.
    bool PumpThroughFlood(const std::function<void()>& meanwhile = {}) {
        return PumpUntil(
            [&] {
                if (meanwhile) meanwhile();
                return flood_.sent().has_value();
            },
            60s);
    }

    NotificationFlood flood_{bus_};
    std::unique_ptr<DesktopDoNotDisturb> watch_;
    long startKb_ = 0;
    long startHeapKb_ = 0;
};

TEST_F(DoNotDisturbFloodTest, AValueThatDoesNotChangeMakesNoLookAndLooksAreMerged) {
    ASSERT_TRUE(flood_.Start(NotificationFlood::Kind::InhibitedTrue, 100000, 3));
    ASSERT_TRUE(PumpThroughFlood());
    // What is still on the way in, then a moment for a merged look.
    EXPECT_TRUE(PumpUntil([&] { return watch_->state().notificationsInhibited; }));
    QTest::qWait(500);
    const int sent = *flood_.sent();
    const long endKb = ResidentKb();
    const long endHeapKb = HeapInUseKb();
    std::cout << "PropertiesChanged sent: " << sent << ", looks asked for: " << changes_
              << ", resident " << startKb_ << " -> " << endKb << " kB, heap in use " << startHeapKb_
              << " -> " << endHeapKb << " kB\n";
    ASSERT_GT(sent, 1000) << "the flood did not flood";
    EXPECT_TRUE(watch_->state().notificationsInhibited);
    // Only the first signal changed anything.
    EXPECT_LE(changes_, 2);
    // libdbus reads ahead up to its own limit while the flood lasts; what
    // is still held once it is over must be about what was held before (a
    // question kept for each signal held hundreds of megabytes).
    EXPECT_LE(endHeapKb, 2 * startHeapKb_ + 16 * 1024);
}

TEST_F(DoNotDisturbFloodTest, InvalidationsToASilentServiceAskOneGetAtATime) {
    ASSERT_TRUE(flood_.Start(NotificationFlood::Kind::InhibitedInvalidated, 1000000, 5));
    const int getsBefore = flood_.getsTaken();
    // The service has already let a question go unanswered: its
    // invalidations, however many, never hold notices again.
    bool heldDuringFlood = false;
    ASSERT_TRUE(PumpThroughFlood([&] {
        if (!watch_->settled()) heldDuringFlood = true;
    }));
    const int sent = *flood_.sent();
    // The last question still waits out its limit.
    EXPECT_TRUE(PumpUntil([&] { return watch_->settled(); }));
    QTest::qWait(2500);
    const long endKb = ResidentKb();
    const long endHeapKb = HeapInUseKb();
    const int gets = flood_.getsTaken() - getsBefore;
    std::cout << "invalidations sent: " << sent << ", Get calls: " << gets << ", resident "
              << startKb_ << " -> " << endKb << " kB, heap in use " << startHeapKb_ << " -> "
              << endHeapKb << " kB\n";
    ASSERT_GT(sent, 1000) << "the flood did not flood";
    // One in flight, each waiting its two seconds: a handful over five
    // seconds, however many invalidations came.
    EXPECT_GE(gets, 1);
    EXPECT_LE(gets, 8);
    EXPECT_FALSE(heldDuringFlood) << "notices waited for a service that never answers";
    EXPECT_FALSE(watch_->state().notificationsInhibited);
    // libdbus reads ahead up to its own limit while the flood lasts; what
    // is still held once it is over must be about what was held before (a
    // question kept for each signal held hundreds of megabytes).
    EXPECT_LE(endHeapKb, 2 * startHeapKb_ + 16 * 1024);
}

// GNOME keeps its switch in GSettings; a keyfile in a temporary
// XDG_CONFIG_HOME lets gsettings, another process, change it. GLib takes the
// backend once per process, so this is the only test here that reads GNOME's.
TEST(GnomeBanners, FollowsShowBannersAsGsettingsChangesIt) {
    TempDir config;
    ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    EnsureQtApp();
    DesktopDoNotDisturb watch(
        DesktopDoNotDisturb::Sources{DesktopDoNotDisturb::Sources::Bus::None, {}, true});
    EXPECT_TRUE(watch.state().bannersShown) << "the schema's default";

    const std::map<std::string, std::string> environment{{"GSETTINGS_BACKEND", "keyfile"},
                                                         {"XDG_CONFIG_HOME", config.path()}};
    const auto set = [&](const char* value) {
        return ChildProcess::Run(
                   {"gsettings", "set", "org.gnome.desktop.notifications", "show-banners", value},
                   environment)
            .has_value();
    };
    ASSERT_TRUE(set("false"));
    EXPECT_TRUE(PumpUntil([&] { return !watch.state().bannersShown; }));
    ASSERT_TRUE(set("true"));
    EXPECT_TRUE(PumpUntil([&] { return watch.state().bannersShown; }));
}

// Run alone, in a process whose XDG_DATA_DIRS holds no schema at all (a
// desktop without GNOME's schemas): not held, and nothing ends the program.
TEST(GnomeBannersMissingSchema, IsNotHeld) {
    TempDir empty;
    ::setenv("XDG_DATA_DIRS", empty.path().c_str(), 1);
    ::unsetenv("GSETTINGS_SCHEMA_DIR");
    EnsureQtApp();
    EXPECT_EQ(GnomeBannerSetting::Open([] {}), nullptr);
    DesktopDoNotDisturb watch(
        DesktopDoNotDisturb::Sources{DesktopDoNotDisturb::Sources::Bus::None, {}, true});
    EXPECT_TRUE(watch.state().bannersShown);
}

}  // namespace
}  // namespace vigilo::test
