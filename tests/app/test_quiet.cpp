// Quiet while the user is busy: the notices' preferences in the menus and in
// vigilo.ini, notices held by the user's own "Не беспокоить", by the
// desktop's Do Not Disturb (a stand-in server on a private bus) and by a
// full-screen window, their release, the sound of a burst on a private
// PulseAudio, and a window that answers throughout a burst. The whole
// program in this process against a checker on 127.0.0.1.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "notices/HeldSummary.h"
#include "notices/hint_unit.h"
#include "tests/app/AppFixture.h"
#include "tests/app/OpenedNotices.h"
#include "tests/support/PrivatePulseAudio.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/QtApp.h"
#include "tests/support/Widgets.h"

namespace vigilo::test {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kFirstTopic = 201;
constexpr int32_t kStored = 10;

// How a watched topic changes at the first pass.
enum class Change { Grows, Falls, Deleted };

class QuietTest : public AppFixture {
protected:
    // Topics kFirstTopic onwards, `changes` telling what the checker says of each.
    void WriteTopics(const std::vector<Change>& changes) {
        WriteSetup(Setup());
        std::vector<TopicBytes> topics;
        for (std::size_t i = 0; i < changes.size(); ++i) {
            const uint32_t id = kFirstTopic + static_cast<uint32_t>(i);
            topics.push_back({Title(i), 3, id, kStored, kStored, "", 45365.5, 0, 0});
            const int32_t now = changes[i] == Change::Grows   ? kStored + 2
                                : changes[i] == Change::Falls ? kStored - 3
                                                              : -1;
            SetTopic(id, {Title(i), std::to_string(now)});
        }
        WritePosts(topics);
    }
    static std::string Title(std::size_t i) { return "Topic " + std::to_string(i); }

    // The program with a clock of the test's own and `spacing` between notices.
    void Start(std::chrono::milliseconds spacing = 1ms,
               std::function<void(Program::Environment&)> more = {}) {
        Options options;
        options.adjust = [this, spacing, more](Program::Environment& environment) {
            environment.notices.spacing = spacing;
            environment.clock = [this] { return now_; };
            if (more) more(environment);
        };
        StartWindow(options);
    }

    std::vector<QString> OpenTexts() const {
        std::vector<QString> texts;
        for (const THintWnd* wnd : hints_->hint_list()) texts.push_back(wnd->text);
        return texts;
    }

    void WriteIni(const std::string& text) { WriteFile(Path("vigilo.ini"), text); }
    static std::string Iso(const QDateTime& moment) {
        return moment.toOffsetFromUtc(moment.offsetFromUtc()).toString(Qt::ISODate).toStdString();
    }

    QDateTime now_ = QDateTime::currentDateTime();
};

TEST_F(QuietTest, ThePreferencesSitInTheTrayMenuAndAreKeptInVigiloIni) {
    WriteTopics({});
    Start();
    const QList<QAction*> items = tray_->menu().actions();
    ASSERT_EQ(items.size(), 10);
    EXPECT_EQ(items[2], &tray_->hideOverFullScreenItem());
    EXPECT_EQ(items[3], &tray_->soundItem());
    EXPECT_EQ(items[4]->menu(), &tray_->quietMenu());
    EXPECT_EQ(items[5], &tray_->desktopNoticesItem());
    EXPECT_EQ(items[6], &tray_->tellOutageItem());
    EXPECT_EQ(items[7]->menu(), &tray_->screenMenu());
    EXPECT_TRUE(items[8]->isSeparator());
    EXPECT_EQ(items[9]->text(), QStringLiteral("Выход"));
    EXPECT_EQ(tray_->quietMenu().actions(),
              (QList<QAction*>{&tray_->quietHourItem(), &tray_->quietMorningItem(),
                               &tray_->quietOffItem()}));
    EXPECT_TRUE(tray_->hideOverFullScreenItem().isCheckable());
    EXPECT_TRUE(tray_->hideOverFullScreenItem().isChecked()) << "on by default";
    EXPECT_TRUE(tray_->soundItem().isCheckable());
    EXPECT_FALSE(tray_->soundItem().isChecked()) << "off by default";
    EXPECT_FALSE(tray_->quietOffItem().isEnabled()) << "nothing to switch off";
    EXPECT_FALSE(ReadFile(Path("vigilo.ini")).has_value()) << "no change, no file";

    tray_->soundItem().trigger();
    tray_->hideOverFullScreenItem().trigger();
    EXPECT_TRUE(tray_->soundItem().isChecked());
    EXPECT_FALSE(tray_->hideOverFullScreenItem().isChecked());
    const std::string ini = ReadFile(Path("vigilo.ini")).value_or("");
    EXPECT_NE(ini.find("sound=true\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("hide-over-full-screen=false\n"), std::string::npos) << ini;
    struct stat info {};
    ASSERT_EQ(::stat(Path("vigilo.ini").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The next start shows what the file says.
    CloseWindow();
    EndProgram();
    closed_ = false;
    Start();
    EXPECT_TRUE(tray_->soundItem().isChecked());
    EXPECT_FALSE(tray_->hideOverFullScreenItem().isChecked());
}

TEST_F(QuietTest, QuietIsToldInTheTooltipSurvivesARestartAndCanBeSwitchedOff) {
    WriteTopics({});
    now_ = QDateTime(QDate(2024, 6, 1), QTime(23, 10));
    Start();
    const QString hint = tray_->toolTip();

    tray_->quietMorningItem().trigger();
    EXPECT_EQ(tray_->toolTip(), hint + QStringLiteral("\nНе беспокоить до завтра, 08:00"));
    EXPECT_TRUE(tray_->quietOffItem().isEnabled());
    const std::string ini = ReadFile(Path("vigilo.ini")).value_or("");
    EXPECT_NE(ini.find("do-not-disturb-until=" + Iso(QDateTime(QDate(2024, 6, 2), QTime(8, 0)))),
              std::string::npos)
        << ini;

    tray_->quietHourItem().trigger();
    EXPECT_EQ(tray_->toolTip(), hint + QStringLiteral("\nНе беспокоить до завтра, 00:10"));

    // Kept as an end time: a restart at midnight still holds it.
    CloseWindow();
    EndProgram();
    closed_ = false;
    now_ = now_.addSecs(50 * 60);
    Start();
    EXPECT_EQ(tray_->toolTip(), hint + QStringLiteral("\nНе беспокоить до 00:10"));
    EXPECT_TRUE(tray_->quietOffItem().isEnabled());

    tray_->quietOffItem().trigger();
    EXPECT_EQ(tray_->toolTip(), hint);
    EXPECT_FALSE(tray_->quietOffItem().isEnabled());
    EXPECT_NE(ReadFile(Path("vigilo.ini")).value_or("").find("do-not-disturb-until=\n"),
              std::string::npos);
}

// vigilo.ini asking for quiet until years ahead, or the clock set back
// days: the hint and, for a window without a tray, the submenu tell the end
// with its date and year; an end beyond the menu's longest choice is
// refused and notices open.
TEST_F(QuietTest, AnEndBeyondADayIsRefusedAndTheEndIsToldWithItsYear) {
    const std::vector<std::string> refused{"9999-12-31T23:59:59", "2030-01-01",
                                           "2030-01-01T24:00:00"};
    for (const std::string& end : refused) {
        SCOPED_TRACE(end);
        WriteTopics({Change::Grows});
        WriteIni("[notices]\ndo-not-disturb-until=" + end + "\n");
        now_ = QDateTime(QDate(2026, 12, 18), QTime(8, 0));
        Start();
        // No quiet line; only the count of the topic that changed.
        EXPECT_EQ(tray_->toolTip(),
                  QStringLiteral("Щёлкните мышкой, чтобы открыть Vigilo\nНовые ответы в 1 теме"))
            << "a quiet line: " << tray_->toolTip().toStdString();
        EXPECT_EQ(tray_->quietMenu().title(), QStringLiteral("Не беспокоить"));
        EXPECT_FALSE(tray_->quietOffItem().isEnabled());
        EXPECT_TRUE(PumpUntil([&] { return !OpenTexts().empty(); })) << "the notice was held";
        CloseWindow();
        EndProgram();
        closed_ = false;
    }

    // A day ahead is still taken, and told in the submenu's title too.
    WriteTopics({});
    now_ = QDateTime(QDate(2026, 12, 18), QTime(23, 10));
    WriteIni("[notices]\ndo-not-disturb-until=" + Iso(now_.addSecs(24 * 3600)) + "\n");
    Start();
    EXPECT_EQ(tray_->quietMenu().title(), QStringLiteral("Не беспокоить до завтра, 23:10"));
    EXPECT_TRUE(tray_->quietOffItem().isEnabled());
    // The clock set back two years: the end shows its year.
    now_ = now_.addYears(-2);
    tray_->menu().aboutToShow();
    EXPECT_EQ(tray_->quietMenu().title(), QStringLiteral("Не беспокоить до 19.12.2026 23:10"));
    EXPECT_NE(tray_->toolTip().indexOf(QStringLiteral("до 19.12.2026 23:10")), -1)
        << tray_->toolTip().toStdString();
    tray_->quietOffItem().trigger();
    EXPECT_EQ(tray_->quietMenu().title(), QStringLiteral("Не беспокоить"));
}

struct ReleaseCase {
    const char* name;
    std::vector<Change> changes;
    bool summary;
};

class ReleaseTest : public QuietTest, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(ReleaseTest, HeldNoticesWaitWhileTheListChangesAndComeAtTheRelease) {
    const ReleaseCase& c = GetParam();
    WriteTopics(c.changes);
    WriteIni("[notices]\ndo-not-disturb-until=" + Iso(now_.addSecs(3600)) + "\n");
    OpenedNotices opened;
    Start();

    // The first pass is over: every change is in the rows and in posts.dat,
    // and no notice has opened.
    EXPECT_TRUE(opened.texts.empty());
    EXPECT_TRUE(program_->notices.holding());
    EXPECT_EQ(program_->notices.held().count(), c.changes.size());
    const std::string posts = PostsFile().value_or("");
    ASSERT_EQ(posts.size(), c.changes.size() * kRecord);
    for (std::size_t i = 0; i < c.changes.size(); ++i) {
        const auto replies = static_cast<int32_t>(Get32(posts, i * kRecord + 263));
        const QString cell = ListView1()->topLevelItem(static_cast<int>(i))->text(3);
        switch (c.changes[i]) {
            case Change::Grows:
                EXPECT_EQ(replies, kStored + 2) << i;
                EXPECT_EQ(cell, QString::number(kStored + 2));
                break;
            case Change::Falls:
                EXPECT_EQ(replies, kStored - 3) << i;
                break;
            case Change::Deleted:
                EXPECT_EQ(replies, -1) << i;
                EXPECT_EQ(cell, QStringLiteral("<удалено>"));
                break;
        }
    }

    tray_->quietOffItem().trigger();
    if (c.summary) {
        ASSERT_TRUE(PumpUntil([&] { return !opened.texts.empty(); }));
        QTest::qWait(200);
        ASSERT_EQ(opened.texts.size(), 1u) << "one summary instead of the twelve";
        const THintWnd* summary = hints_->hint_list().front();
        EXPECT_EQ(summary->kind, ekHeldSummary);
        EXPECT_EQ(summary->text.toStdString(),
                  "Пока Вы были заняты: новые ответы в 9 сообщениях, модером удалены ответы "
                  "в 2 сообщениях, 1 сообщение удалено на сервере. Чтобы открыть окно "
                  "Vigilo - левый клик на этом окне. Правый клик закроет это окно.");
        // Its left click brings the window back from the tray.
        window_->hide();
        QTest::mouseClick(hints_->hint_list().front(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(130, 74));
        EXPECT_TRUE(window_->isVisible());
    } else {
        ASSERT_TRUE(PumpUntil([&] { return opened.texts.size() == c.changes.size(); }));
        for (std::size_t i = 0; i < c.changes.size(); ++i)
            EXPECT_TRUE(opened.texts[i].contains(QString::fromStdString(Title(i))))
                << opened.texts[i].toStdString();
    }
    EXPECT_FALSE(program_->notices.holding());
}

INSTANTIATE_TEST_SUITE_P(
    Held, ReleaseTest,
    ::testing::Values(
        ReleaseCase{"ThreeComeAsUsual", {Change::Grows, Change::Falls, Change::Deleted}, false},
        ReleaseCase{"TwelveComeAsOneSummary",
                    {Change::Grows, Change::Grows, Change::Grows, Change::Falls, Change::Grows,
                     Change::Grows, Change::Deleted, Change::Grows, Change::Grows, Change::Falls,
                     Change::Grows, Change::Grows},
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QuietTest, AnExitNeverWaitsForHeldNotices) {
    WriteTopics(std::vector<Change>(12, Change::Grows));
    WriteIni("[notices]\ndo-not-disturb-until=" + Iso(now_.addSecs(3600)) + "\n");
    OpenedNotices opened;
    Start(250ms);
    ASSERT_EQ(program_->notices.held().count(), 12u);
    CloseWindow();
    QTest::qWait(300);
    EXPECT_TRUE(opened.texts.empty());
}

TEST_F(QuietTest, TheDesktopsDoNotDisturbHoldsAndItsEndReleasesWithoutStartingAServer) {
    PrivateSessionBus bus({"org.freedesktop.Notifications"});
    DesktopStandIn standIn(bus, true);
    ASSERT_TRUE(standIn.ready());
    WriteTopics({Change::Grows, Change::Grows});
    OpenedNotices opened;
    Start(1ms, [&bus](Program::Environment& environment) {
        environment.desktop = {DesktopDoNotDisturb::Sources::Bus::At,
                               QString::fromStdString(bus.address()), false};
    });
    // Whether or not the server's answer came before the first pass ended,
    // the pass's notices wait: until it comes, the desktop's quiet may hold.
    ASSERT_TRUE(PumpUntil([&] { return program_->desktop.settled(); }));
    QTest::qWait(100);
    EXPECT_TRUE(opened.texts.empty()) << opened.texts.size() << " opened while inhibited";

    ASSERT_TRUE(standIn.SetInhibited(false));
    EXPECT_TRUE(PumpUntil([&] { return opened.texts.size() == 2; }, 5s))
        << "released when the desktop said so, not a second later";
    EXPECT_FALSE(bus.Activated("org.freedesktop.Notifications"));
}

TEST_F(QuietTest, AFullScreenWindowHoldsOnlyWhileThePreferenceSaysSo) {
    WriteTopics({Change::Grows, Change::Falls});
    OpenedNotices opened;
    Start(1ms, [](Program::Environment& environment) {
        environment.fullScreen = [] { return true; };
        environment.notices.holdCheck = 50ms;
    });
    EXPECT_TRUE(opened.texts.empty());
    EXPECT_EQ(program_->notices.held().count(), 2u);
    tray_->hideOverFullScreenItem().trigger();
    EXPECT_TRUE(PumpUntil([&] { return opened.texts.size() == 2; }));
}

// In-process stalls: a 5 ms timer of the event loop ticks between every two
// notices of a burst of forty 250 ms apart, and a click during the burst is
// answered while notices still wait. The longest lateness is recorded.
TEST_F(QuietTest, TheWindowAnswersThroughoutABurstOfFortyNotices) {
    WriteTopics(std::vector<Change>(40, Change::Grows));
    OpenedNotices opened;
    std::vector<std::size_t> openedAtTick;
    std::chrono::milliseconds longest{0};
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(5);
    auto last = std::chrono::steady_clock::now();
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const auto at = std::chrono::steady_clock::now();
        // From the first notice of the burst to the last.
        if (!opened.texts.empty() && opened.texts.size() < 40)
            longest = std::max(
                longest, std::chrono::duration_cast<std::chrono::milliseconds>(at - last - 5ms));
        last = at;
        openedAtTick.push_back(opened.texts.size());
    });
    tick.start();
    Start(250ms);

    ASSERT_TRUE(PumpUntil([&] { return opened.texts.size() >= 5; }, 30s));
    QPushButton* checkNow = Child<QPushButton>(*window_, "BitBtn4");
    QTest::mouseClick(checkNow, Qt::LeftButton);
    bool answered = false;
    {
        std::lock_guard lock(window_->watch().watchLock);
        answered = window_->watch().checkNow == 1;
    }
    EXPECT_TRUE(answered);
    EXPECT_GT(program_->notices.waiting(), 0u) << "the click came in the middle of the burst";

    ASSERT_TRUE(PumpUntil([&] { return opened.texts.size() == 40; }, 60s));
    tick.stop();
    for (std::size_t k = 1; k < 40; ++k)
        EXPECT_NE(std::find(openedAtTick.begin(), openedAtTick.end(), k), openedAtTick.end())
            << "the event loop never ran between notice " << k << " and the next";
    RecordProperty("longest_stall_ms", static_cast<int>(longest.count()));
    std::printf("longest event-loop stall during the burst: %lld ms\n",
                static_cast<long long>(longest.count()));
}

// One sound for a burst of notices, with the preference on; none without
// it, and none while the notices are held, then one at their release.
struct SoundCase {
    const char* name;
    bool sound;
    bool held;
    int soundsBeforeRelease;
    int soundsAtTheEnd;
};

class SoundTest : public QuietTest, public ::testing::WithParamInterface<SoundCase> {};

TEST_P(SoundTest, OneSoundForEachBurst) {
    const SoundCase& c = GetParam();
    PrivatePulseAudio pulse;
    ASSERT_TRUE(pulse.ready()) << "the private PulseAudio did not start";
    ::setenv("PULSE_SERVER", pulse.server().c_str(), 1);
    WriteTopics({Change::Grows, Change::Grows, Change::Falls});
    std::string ini = std::string("[notices]\nsound=") + (c.sound ? "true" : "false") + "\n";
    if (c.held) ini += "do-not-disturb-until=" + Iso(now_.addSecs(3600)) + "\n";
    WriteIni(ini);
    OpenedNotices opened;
    Start(20ms);

    if (!c.held) {
        ASSERT_TRUE(PumpUntil([&] { return opened.texts.size() == 3; }));
    }
    QTest::qWait(700);  // a sound's stream shows on the server within this
    EXPECT_EQ(pulse.SinkInputsMade(), c.soundsBeforeRelease);
    if (c.held) {
        tray_->quietOffItem().trigger();
        ASSERT_TRUE(PumpUntil([&] { return opened.texts.size() == 3; }));
        EXPECT_TRUE(PumpUntil([&] { return pulse.SinkInputsMade() >= c.soundsAtTheEnd; }, 5s));
        QTest::qWait(300);
    }
    EXPECT_EQ(pulse.SinkInputsMade(), c.soundsAtTheEnd);
    ::unsetenv("PULSE_SERVER");
}

INSTANTIATE_TEST_SUITE_P(Preferences, SoundTest,
                         ::testing::Values(SoundCase{"On", true, false, 1, 1},
                                           SoundCase{"Off", false, false, 0, 0},
                                           SoundCase{"HeldThenReleased", true, true, 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vigilo::test
