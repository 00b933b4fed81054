// The whole program against a checker that cannot be reached: the tray's
// hint tells since when, one card after three failed passes, one when the
// checker answers again, none with "Сообщать о потере связи" off; the
// preference sits in the tray menu and in vigilo.ini.

#include <gtest/gtest.h>

#include <QAction>
#include <QDateTime>
#include <QMenu>
#include <QTest>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "notices/hint_unit.h"
#include "tests/app/AppFixture.h"
#include "tests/app/OpenedNotices.h"
#include "tests/support/DroppingPort.h"
#include "tests/support/QtApp.h"
#include "watch/FieldText.h"

namespace vigilo::test {
namespace {

using namespace std::chrono_literals;

class CheckerOutageTest : public AppFixture, public ::testing::WithParamInterface<bool> {
protected:
    // Two topics on a checker that closes every connection, polled every second's step.
    void StartOnDeadChecker() {
        SetupBytes setup = Setup();
        setup.checkerUrl = dead_.url();
        setup.interval = 1;
        WriteSetup(setup);
        WritePosts({{"One", 3, 301, 10, 10, "", 45365.5, 0, 0},
                    {"Two", 3, 302, 10, 10, "", 45365.5, 0, 0}});
        SetTopic(301, {"One", "10"});
        SetTopic(302, {"Two", "10"});
        StartWindow();
    }
    // The checker answers from now on.
    void Revive() {
        WatchState& state = window_->watch();
        std::lock_guard lock(state.watchLock);
        SetFieldText(state.settings.checkerUrl, checker_->url("/forums/post_test.php"));
    }

    DroppingPort dead_{DroppingPort::Mode::CloseAtOnce};
};

TEST_P(CheckerOutageTest, TheHintTellsSinceWhenAndOneCardEachTellsTheLossAndTheReturn) {
    const bool tell = GetParam();
    if (!tell) WriteFile(Path("vigilo.ini"), "[checker]\ntell-outage=false\n");
    OpenedNotices opened;
    const QDateTime before = QDateTime::currentDateTime();
    StartOnDeadChecker();
    ASSERT_TRUE(window_->started());
    EXPECT_EQ(tray_->tellOutageItem().isChecked(), tell);

    // The first pass failed: the hint has its line at once.
    const QString tip = tray_->toolTip();
    const QString line = tip.section(QLatin1Char('\n'), -1);
    const QString clock = line.section(QLatin1Char(' '), -1);
    EXPECT_TRUE(clock == before.toString(QStringLiteral("HH:mm")) ||
                clock == QDateTime::currentDateTime().toString(QStringLiteral("HH:mm")))
        << tip.toStdString();
    EXPECT_EQ(line, QStringLiteral("Форум не отвечает с ") + clock);
    EXPECT_TRUE(opened.texts.empty()) << "one failed pass tells nothing more";

    // Three failing requests, then one probe a pass: five passes have failed.
    ASSERT_TRUE(PumpUntil([&] { return dead_.accepted() >= 7; }, 20s));
    EXPECT_EQ(tray_->toolTip(), tip) << "the line keeps the outage's beginning";
    const QString lost =
        QStringLiteral("Нет связи со скриптом-чекером с %1. Темы не проверяются.").arg(clock);
    if (tell) {
        ASSERT_TRUE(PumpUntil([&] { return !opened.texts.empty(); }));
        ASSERT_EQ(opened.texts.size(), 1u) << "one card for the whole outage";
        EXPECT_EQ(opened.texts[0], lost);
        // It leads to no topic: a left click brings the window forward.
        ASSERT_EQ(hints_->hint_list().size(), 1u);
        EXPECT_EQ(hints_->hint_list().front()->kind, ekCheckerLost);
        window_->hide();
        QTest::mouseClick(hints_->hint_list().front(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(130, 74));
        EXPECT_TRUE(window_->isVisible());
        EXPECT_TRUE(BrowserCalls().empty());
    }

    Revive();
    ASSERT_TRUE(PumpUntil([&] { return !tray_->toolTip().contains(QLatin1Char('\n')); }, 20s))
        << "the line goes once a pass answers";
    if (tell) {
        ASSERT_TRUE(PumpUntil([&] { return opened.texts.size() >= 2; }));
        EXPECT_EQ(opened.texts[1], QStringLiteral("Связь со скриптом-чекером восстановлена"));
    }
    QTest::qWait(300);  // a few more passes
    EXPECT_EQ(opened.texts.size(), tell ? 2u : 0u);
    EXPECT_GT(ListenerRequests(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Preference, CheckerOutageTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

// The item sits after "Уведомления рабочего стола", is on by default, and
// switching it writes vigilo.ini and reaches the listener.
TEST_F(CheckerOutageTest, ThePreferenceIsATrayItemKeptInVigiloIni) {
    StartOnDeadChecker();
    QAction& item = tray_->tellOutageItem();
    EXPECT_EQ(item.text(), QStringLiteral("Сообщать о потере связи"));
    EXPECT_TRUE(item.isCheckable());
    EXPECT_TRUE(item.isChecked()) << "on by default";
    const QList<QAction*> items = tray_->menu().actions();
    const auto at = items.indexOf(&tray_->desktopNoticesItem());
    ASSERT_GE(at, 0);
    EXPECT_EQ(items.value(at + 1), &item);

    item.trigger();
    EXPECT_FALSE(item.isChecked());
    const std::string ini = ReadFile(Path("vigilo.ini")).value_or("");
    EXPECT_NE(ini.find("[checker]\ntell-outage=false\n"), std::string::npos) << ini;
    {
        WatchState& state = window_->watch();
        std::lock_guard lock(state.watchLock);
        EXPECT_FALSE(state.tellOutage);
    }
    item.trigger();
    std::lock_guard lock(window_->watch().watchLock);
    EXPECT_TRUE(window_->watch().tellOutage);
}

}  // namespace
}  // namespace vigilo::test
