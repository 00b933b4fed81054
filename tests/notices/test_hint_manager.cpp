/*
 * Tests how the manager places, lists and destroys notices. Each notice opened takes the slot in
 * next() and moves next() on; closing any notice, by click or by age, sends next() back to the
 * first slot without moving the others. A closed window leaves hint_list() at once but is
 * destroyed only by a deferred deletion, so the tests may still use its pointer until
 * returnToEventLoop(). Ticks come from direct calls to Timer1Timer(), because no event loop runs
 * in these tests.
 */
#include <map>
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTest>
#include <QThread>

#include "tests/notices/NoticeFixture.h"

namespace vigilo::test {
namespace {

class NoticeManager : public NoticeFixture {};

// Reads where the windows are now, which equals home only as long as no tick has moved them.
std::vector<QPoint> positions(const std::vector<THintWnd*>& list) {
    std::vector<QPoint> out;
    for (const THintWnd* wnd : list) out.push_back(wnd->pos());
    return out;
}

TEST_F(NoticeManager, OpensNoticesOnSuccessiveSlotsAndWrapsAroundOnTheThirteenth) {
    // Slots start just below the 768 high screen and go up by the window height, 148: 768, 620,
    // 472, 324. After four the column moves left by 257, from 761 to 504 to 247. Three columns of
    // four make 12 slots, so the thirteenth notice is back on the first.
    const std::vector<QPoint> expected{{761, 768}, {761, 620}, {761, 472}, {761, 324}, {504, 768},
                                       {504, 620}, {504, 472}, {504, 324}, {247, 768}, {247, 620},
                                       {247, 472}, {247, 324}, {761, 768}};
    std::vector<THintWnd*> opened;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        opened.push_back(open(static_cast<int>(i % 3), i % 3 != 2));
        EXPECT_EQ(opened.back()->home, expected[i]) << "notice " << i + 1;
        EXPECT_TRUE(opened.back()->isVisible());
        EXPECT_EQ(opened.back()->kind, static_cast<int>(i % 3));
    }
    EXPECT_EQ(manager.hint_list(), opened);
    EXPECT_EQ(positions(manager.hint_list()), expected);
    EXPECT_EQ(manager.next(), QPoint(761, 620));
}

TEST_F(NoticeManager, KeepsWhatItWasGivenForTheNotice) {
    const PostRef topic = addTopic(5);
    // The address holds a byte that is not valid UTF-8, so a round trip through QString on the way
    // into the notice could change it.
    manager.AddHint("http://forum.example/t?s=\xF2", QStringLiteral("текст"), topic, true, 1);
    manager.AddHint(std::string(), QStringLiteral("удалено"), topic, false, 2);
    const THintWnd* first = manager.hint_list().at(0);
    const THintWnd* second = manager.hint_list().at(1);
    EXPECT_EQ(first->url, "http://forum.example/t?s=\xF2");
    EXPECT_EQ(first->text, QStringLiteral("текст"));
    EXPECT_EQ(first->post.post, topic.post);
    EXPECT_EQ(first->post.serial, topic.serial);
    EXPECT_TRUE(first->clickable);
    EXPECT_EQ(first->kind, 1);
    EXPECT_EQ(second->url, "");
    EXPECT_FALSE(second->clickable);
    EXPECT_EQ(second->kind, 2);
}

// Counts the paint events that reach notice windows.
class PaintCounter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The filter sits on the application and sees events for every kind of object, so the cast
        // picks out the notices. Returning false lets each event go on to its receiver.
        if (event->type() == QEvent::Paint && qobject_cast<THintWnd*>(watched)) ++paints[watched];
        return false;
    }
    std::map<QObject*, int> paints;
};

TEST_F(NoticeManager, PaintsTheNoticeBeforeAddHintReturns) {
    PaintCounter counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    THintWnd* wnd = open(1, true);  // no event loop in between
    QCoreApplication::instance()->removeEventFilter(&counter);
    // The index operator yields 0 for a window that got no paint event, so that case fails the
    // check and does not throw.
    EXPECT_GE(counter.paints[wnd], 1);
}

TEST_F(NoticeManager, DeliversNoTimerTickWhileOpeningANotice) {
    THintWnd* first = open(1, true);
    QThread::msleep(3 * THintWnd::kTickMs);  // the first notice's tick is overdue
    open(1, true);
    // Painting the second notice must not run the whole event queue. If it did, the overdue tick
    // would be delivered here and the first notice would already stand at 758.
    EXPECT_EQ(first->y(), 768);
    EXPECT_EQ(first->clock, 768);
}

enum class Closing { RightClick, LeftClick, Lifetime };

class NoticeManagerClosing : public NoticeFixture, public ::testing::WithParamInterface<Closing> {};

TEST_P(NoticeManagerClosing, SendsTheNextNoticeToTheFirstSlotWhileOthersStayPut) {
    THintWnd* first = open(1, true, "u");
    THintWnd* second = open(1, true, "u");
    THintWnd* third = open(1, true, "u");
    ASSERT_EQ(manager.next(), QPoint(761, 324));
    switch (GetParam()) {
        case Closing::RightClick:
            QTest::mouseClick(second, Qt::RightButton);
            break;
        case Closing::LeftClick:
            QTest::mouseClick(second, Qt::LeftButton);
            break;
        case Closing::Lifetime:
            // Only the second notice is ticked, so the other two keep their opening positions. The
            // 515th call closes it, and the window outlives that call because its deletion is
            // deferred.
            for (int tick = 0; tick < 515; ++tick) second->Timer1Timer();
            break;
    }
    // Without the closing, next() would still be the fourth slot, 324. Starting over ignores that
    // the first notice is still there, so the fourth one opens right on top of it.
    EXPECT_EQ(manager.next(), QPoint(761, 768));
    EXPECT_EQ(manager.hint_list(), (std::vector<THintWnd*>{first, third}));
    THintWnd* fourth = open(0, true, "u");
    EXPECT_EQ(fourth->pos(), QPoint(761, 768));
    EXPECT_EQ(first->pos(), QPoint(761, 768));
    EXPECT_EQ(third->pos(), QPoint(761, 472));
    EXPECT_EQ(manager.hint_list(), (std::vector<THintWnd*>{first, third, fourth}));
    EXPECT_EQ(manager.next(), QPoint(761, 620));
}

INSTANTIATE_TEST_SUITE_P(Ways, NoticeManagerClosing,
                         ::testing::Values(Closing::RightClick, Closing::LeftClick,
                                           Closing::Lifetime),
                         [](const auto& info) {
                             switch (info.param) {
                                 case Closing::RightClick:
                                     return "RightClick";
                                 case Closing::LeftClick:
                                     return "LeftClick";
                                 case Closing::Lifetime:
                                     return "Lifetime";
                             }
                             return "";
                         });

TEST_F(NoticeManager, ReadsTheScreenSizeAgainWhenItStartsOver) {
    THintWnd* first = open(1, true);
    screen = QRect(0, 0, 1280, 1024);
    // A new screen size does not disturb a run of slots already begun: this one still belongs to
    // the 1024 x 768 screen. Only the reset after a closing picks up the new size, giving 1280 -
    // 263 = 1017 across and 1024 down.
    EXPECT_EQ(open(1, true)->pos(), QPoint(761, 620));
    QTest::mouseClick(first, Qt::RightButton);
    EXPECT_EQ(manager.next(), QPoint(1017, 1024));
    EXPECT_EQ(open(1, true)->pos(), QPoint(1017, 1024));
}

TEST_F(NoticeManager, RemoveHintTakesTheWindowOutAtOnceAndDestroysItLater) {
    THintWnd* first = open(1, true);
    THintWnd* second = open(1, true);
    const QPointer<THintWnd> alive(second);
    manager.RemoveHint(second);
    EXPECT_EQ(manager.hint_list(), std::vector<THintWnd*>{first});
    // Still alive here because a notice can ask for its own removal from inside its mouse or timer
    // handler, and must survive until that handler returns.
    EXPECT_FALSE(alive.isNull());
    returnToEventLoop();
    EXPECT_TRUE(alive.isNull());
}

TEST_F(NoticeManager, RemoveHintOfAWindowNotInTheListStillResetsTheSlotAndDestroysIt) {
    THintWnd* first = open(1, true);
    THintWnd* second = open(1, true);
    // Never passed through AddHint, so the manager has not listed it. RemoveHint takes over its
    // deletion all the same, and the test must not delete it.
    const QPointer<THintWnd> stray(new THintWnd(manager, host));
    manager.RemoveHint(stray.data());
    EXPECT_EQ(manager.hint_list(), (std::vector<THintWnd*>{first, second}));
    EXPECT_EQ(manager.next(), QPoint(761, 768));
    returnToEventLoop();
    EXPECT_TRUE(stray.isNull());
    // Removing the same window twice changes nothing more.
    manager.RemoveHint(first);
    // The pointer is still valid for this second call only because control has not gone back to
    // the event loop in between.
    manager.RemoveHint(first);
    EXPECT_EQ(manager.hint_list(), std::vector<THintWnd*>{second});
}

TEST_F(NoticeManager, DestroyingTheManagerDestroysTheNoticesStillAround) {
    auto own = std::make_unique<CHintManager>(host, [] { return QRect(0, 0, 1024, 768); });
    own->AddHint("u", QStringLiteral("a"), {}, true, 1);
    own->AddHint("u", QStringLiteral("b"), {}, true, 1);
    const QPointer<THintWnd> open(own->hint_list().at(0));
    const QPointer<THintWnd> closing(own->hint_list().at(1));
    QTest::mouseClick(closing.data(), Qt::RightButton);
    // Shows that the click alone has not destroyed the window, so the null check after reset()
    // proves that the manager also destroys notices that have left its list but still await
    // deletion.
    ASSERT_FALSE(closing.isNull());
    own.reset();
    EXPECT_TRUE(open.isNull());
    EXPECT_TRUE(closing.isNull());
    returnToEventLoop();  // the pending deletion is gone with the window
}

}  // namespace
}  // namespace vigilo::test
