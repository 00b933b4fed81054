// Notices open on the primary screen wherever it lies on the desktop. ctest
// runs this program once per screen layout of the table below, each given to
// the offscreen platform as its configuration file. (Qt 6.4's offscreen
// platform takes the screen whose name sorts first as the primary, whatever
// "primary" says: the files name it so.)

#include <memory>

#include <gtest/gtest.h>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include "notices/hint_manager_unit.h"
#include "notices/hint_unit.h"
#include "tests/notices/RecordingHost.h"
#include "watch/WatchState.h"

namespace vigilo::test {
namespace {

struct LayoutCase {
    const char* configFile;
    QRect primary;
    const char* otherName;  // the screen that is not the primary
    QRect other;
    QPoint firstSlot;  // primary.x + W - 263, primary.y + H
    QPoint seventhSlot;
};

const LayoutCase kLayouts[] = {
    {"screens-primary-right.json", QRect(1920, 0, 1280, 1024), "B-Left", QRect(0, 0, 1920, 1080),
     QPoint(2937, 1024), QPoint(2680, 1024)},
    {"screens-primary-origin.json", QRect(0, 0, 1024, 768), "B-Right", QRect(1024, 0, 1920, 1080),
     QPoint(761, 768), QPoint(504, 472)},
};

const LayoutCase* CurrentLayout() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    for (const LayoutCase& c : kLayouts)
        if (platform.endsWith(QByteArray("/") + c.configFile)) return &c;
    return nullptr;
}

TEST(PrimaryScreen, NoticesOpenAtTheSlotsOfThePrimaryScreen) {
    const LayoutCase* layout = CurrentLayout();
    ASSERT_NE(layout, nullptr) << "run on the offscreen platform with a configuration file of "
                                  "the table, not "
                               << qgetenv("QT_QPA_PLATFORM").constData();
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    EXPECT_EQ(CHintManager::PrimaryScreenGeometry(), layout->primary);

    WatchState state;
    RecordingHost host(state);
    CHintManager manager(host, &CHintManager::PrimaryScreenGeometry);
    for (int i = 0; i < 7; ++i) manager.AddHint({}, QStringLiteral("notice"), {}, false, 0);
    const THintWnd* first = manager.hint_list().at(0);
    EXPECT_EQ(first->pos(), layout->firstSlot);
    EXPECT_EQ(first->size(), QSize(260, 148));
    EXPECT_EQ(manager.hint_list().at(6)->pos(), layout->seventhSlot);
    // At rest (190 pixels up) the notice lies wholly on the primary screen.
    const QRect resting(first->pos() - QPoint(0, 190), first->size());
    EXPECT_TRUE(layout->primary.contains(resting))
        << "resting at " << resting.x() << "," << resting.y();
}

// The preference's screen among the platform's real ones: by name, by the
// pointer, and the primary for a name that is gone.
TEST(ChosenScreen, FollowsTheNameAndThePointer) {
    const LayoutCase* layout = CurrentLayout();
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(CHintManager::ChosenScreenGeometry("primary"), layout->primary);
    EXPECT_EQ(CHintManager::ChosenScreenGeometry(layout->otherName), layout->other);
    EXPECT_EQ(CHintManager::ChosenScreenGeometry("A-Primary"), layout->primary);
    EXPECT_EQ(CHintManager::ChosenScreenGeometry("unplugged"), layout->primary);

    QCursor::setPos(layout->other.center());
    ASSERT_EQ(QCursor::pos(), layout->other.center()) << "the platform keeps no pointer";
    EXPECT_EQ(CHintManager::ChosenScreenGeometry("pointer"), layout->other);
    QCursor::setPos(layout->primary.topLeft() + QPoint(5, 5));
    EXPECT_EQ(CHintManager::ChosenScreenGeometry("pointer"), layout->primary);
}

// The grid on the other screen is the primary's grid moved there: its first
// column's bottom slot at that screen's right and bottom edges.
TEST(ChosenScreen, TheSlotGridIsLaidOutOnTheNamedScreen) {
    const LayoutCase* layout = CurrentLayout();
    ASSERT_NE(layout, nullptr);
    WatchState state;
    RecordingHost host(state);
    const std::string name = layout->otherName;
    CHintManager manager(host, [name] { return CHintManager::ChosenScreenGeometry(name); });
    for (int i = 0; i < 8; ++i) manager.AddHint({}, QStringLiteral("notice"), {}, false, 0);
    const QRect& other = layout->other;
    // 1080 high: a column of six slots, 148 apart; the seventh begins the next column.
    EXPECT_EQ(manager.hint_list().at(0)->pos(), other.topLeft() + QPoint(1920 - 263, 1080));
    EXPECT_EQ(manager.hint_list().at(5)->pos(),
              other.topLeft() + QPoint(1920 - 263, 1080 - 5 * 148));
    EXPECT_EQ(manager.hint_list().at(6)->pos(), other.topLeft() + QPoint(1920 - 263 - 257, 1080));
    for (const THintWnd* wnd : manager.hint_list()) {
        const QRect resting(wnd->pos() - QPoint(0, 190), wnd->size());
        EXPECT_TRUE(other.contains(resting)) << "resting at " << resting.x() << "," << resting.y();
    }
}

}  // namespace
}  // namespace vigilo::test
