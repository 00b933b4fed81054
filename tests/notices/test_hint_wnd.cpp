/*
 * Tests a single notice window: its slide and lifetime, its reaction to clicks, its window flags
 * and what it paints. Most tests drive time by calling Timer1Timer() directly and send clicks
 * straight to the widget, then compare the log of the recording host with the expected calls. The
 * painting tests grab the window, black out what lies outside the panel and compare the result
 * with the host's picture treated in the same way, so that the remaining differences come from the
 * text. Windows that close themselves stay valid until deferred deletions are run, and each test
 * that follows one through its closing holds a QPointer to see when it goes.
 */
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QApplication>
#include <QDeadlineTimer>
#include <QFontMetrics>
#include <QPainter>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include "notices/NoticePictures.h"
#include "tests/notices/NoticeFixture.h"

namespace vigilo::test {
namespace {

using Calls = std::vector<std::string>;

// A topic page address with Windows-1251 bytes in it ("тема").
const std::string kUrl = "http://forum.example/viewtopic.php?t=42&s=\xF2\xE5\xEC\xE0";

bool contains(const std::vector<THintWnd*>& list, const THintWnd* wnd) {
    return std::find(list.begin(), list.end(), wnd) != list.end();
}

class NoticeWindow : public NoticeFixture {};

TEST_F(NoticeWindow, SlidesUpRestsAndRemovesItselfOnTick515) {
    THintWnd* wnd = open(1, true, kUrl);
    // A second notice that must stay listed, so that the size check after tick 515 shows that only
    // the expired one was removed.
    open(1, true, kUrl);
    const QPointer<THintWnd> alive(wnd);
    EXPECT_EQ(wnd->pos(), QPoint(761, 768));
    EXPECT_EQ(wnd->clock, 768);
    EXPECT_EQ(wnd->lift, 0);
    EXPECT_TRUE(wnd->isVisible());
    EXPECT_TRUE(wnd->Timer1.isActive());
    EXPECT_EQ(wnd->Timer1.interval(), 20);

    // The first tick lifts the window by 10 and the later ones by 15: 768 - 10 = 758, then 758 -
    // 12 * 15 = 578 on tick 13. From there it rests, still at 578 on tick 514.
    const std::map<int, int> topAfterTick{{1, 758},  {2, 743},  {3, 728},
                                          {12, 593}, {13, 578}, {514, 578}};
    for (int tick = 1; tick <= 514; ++tick) {
        wnd->Timer1Timer();
        if (auto it = topAfterTick.find(tick); it != topAfterTick.end()) {
            EXPECT_EQ(wnd->y(), it->second) << "tick " << tick;
            EXPECT_EQ(wnd->x(), 761) << "tick " << tick;
        }
    }
    EXPECT_TRUE(wnd->isVisible());
    EXPECT_TRUE(wnd->Timer1.isActive());
    EXPECT_TRUE(contains(manager.hint_list(), wnd));

    wnd->Timer1Timer();
    EXPECT_FALSE(wnd->isVisible());
    EXPECT_FALSE(wnd->Timer1.isActive());
    EXPECT_FALSE(contains(manager.hint_list(), wnd));
    EXPECT_EQ(manager.hint_list().size(), 1u);
    EXPECT_EQ(manager.next(), QPoint(761, 768));
    // Expiring is not the same as being read: the topic is not marked seen and nothing is saved or
    // opened.
    EXPECT_TRUE(host.calls.empty());
    EXPECT_FALSE(alive.isNull()) << "destroyed inside its own handler";
    returnToEventLoop();
    EXPECT_TRUE(alive.isNull());
}

TEST_F(NoticeWindow, ItsOwnTimerDrivesTheSlide) {
    THintWnd* wnd = open(0, true, kUrl);
    // The slide needs 13 ticks of 20 ms, about 260 ms, so 10 seconds leaves room for a slow
    // machine. It is also shorter than the lifetime of 515 ticks, 10300 ms, so the notice should
    // still be open when the loop ends.
    const QDeadlineTimer deadline(10000);
    while (wnd->y() != 578 && !deadline.hasExpired()) QTest::qWait(20);
    EXPECT_EQ(wnd->y(), 578);
    EXPECT_TRUE(wnd->isVisible());
    EXPECT_TRUE(contains(manager.hint_list(), wnd));
}

struct ClickCase {
    const char* name;
    Qt::MouseButton button;
    int kind;
    bool clickable;
    int ticksBefore;  // under 13 the notice is still sliding
    // What SavePosts returns. A nonzero value stands for a failed save, and the page must open all
    // the same.
    int saveResult;
    bool opensPage;
};

class NoticeClick : public NoticeFixture, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(NoticeClick, ClosesAndOnlyALeftClickOnAClickableNoticeOpensThePage) {
    const ClickCase& c = GetParam();
    const PostRef topic = addTopic(42);
    host.saveResult = c.saveResult;
    THintWnd* wnd = open(c.kind, c.clickable, c.clickable ? kUrl : std::string(), topic);
    THintWnd* other = open(1, true, kUrl);
    for (int i = 0; i < c.ticksBefore; ++i) wnd->Timer1Timer();
    const QPointer<THintWnd> alive(wnd);

    // The middle of the 260 x 148 window, inside the panel. The event goes to the widget directly,
    // so it arrives even with no ticks run, when the window is still below the screen.
    QTest::mouseClick(wnd, c.button, Qt::NoModifier, QPoint(130, 74));

    // The order matters: the flag is cleared first, so the tray icon and the saved list already
    // count the topic as seen, and the page opens last. Any other click leaves the log empty.
    const Calls expected =
        c.opensPage ? Calls{"MarkSeen:42", "UpdateTrayIcon", "SavePosts", "OpenPage:" + kUrl}
                    : Calls{};
    EXPECT_EQ(host.calls, expected);
    // The record stays in the watch list and only the window closes, so reading through topic.post
    // is valid here.
    EXPECT_EQ(topic.post->isNew, c.opensPage ? 0 : 1);
    EXPECT_EQ(rowImage(topic.post), c.opensPage ? 0 : 1);
    EXPECT_FALSE(wnd->isVisible());
    EXPECT_FALSE(wnd->Timer1.isActive());
    EXPECT_EQ(manager.hint_list(), std::vector<THintWnd*>{other});
    EXPECT_EQ(manager.next(), QPoint(761, 768));
    EXPECT_FALSE(alive.isNull()) << "destroyed inside its own handler";
    returnToEventLoop();
    EXPECT_TRUE(alive.isNull());
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, NoticeClick,
    ::testing::Values(ClickCase{"LeftOnRemovedResting", Qt::LeftButton, 0, true, 20, 0, true},
                      ClickCase{"LeftOnNewReplyResting", Qt::LeftButton, 1, true, 13, 0, true},
                      ClickCase{"LeftOnNewReplySliding", Qt::LeftButton, 1, true, 3, 0, true},
                      ClickCase{"LeftRightAfterShowing", Qt::LeftButton, 0, true, 0, 0, true},
                      ClickCase{"LeftWhenSavingFails", Qt::LeftButton, 1, true, 20, 5, true},
                      ClickCase{"LeftOnDeleted", Qt::LeftButton, 2, false, 20, 0, false},
                      ClickCase{"LeftOnDeletedSliding", Qt::LeftButton, 2, false, 4, 0, false},
                      ClickCase{"RightOnNewReply", Qt::RightButton, 1, true, 20, 0, false},
                      ClickCase{"RightOnRemovedSliding", Qt::RightButton, 0, true, 5, 0, false},
                      ClickCase{"MiddleOnRemoved", Qt::MiddleButton, 0, true, 20, 0, false},
                      ClickCase{"MiddleOnNewReplySliding", Qt::MiddleButton, 1, true, 1, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NoticeWindow, LeftClickWithoutItsTopicStillRefreshesSavesAndOpens) {
    const PostRef bystander = addTopic(8);
    struct Case {
        const char* name;
        bool DeleteTopic;
    };
    for (const Case c : {Case{"topic deleted meanwhile", true}, Case{"no topic", false}}) {
        SCOPED_TRACE(c.name);
        host.calls.clear();
        // Empty unless the case adds a topic. Both an empty reference and one to a removed record
        // must end as "gone" in MarkSeen, and the remaining three steps must follow regardless.
        PostRef topic;
        if (c.DeleteTopic) topic = addTopic(42);
        THintWnd* wnd = open(0, true, kUrl, topic);
        if (c.DeleteTopic) {
            // Declared outside the locked block, so the record is destroyed after watchLock is
            // released but before the click.
            std::unique_ptr<SPostInfo> freed;
            {
                std::lock_guard lock(state.watchLock);
                freed = state.posts.remove(topic.post);
            }
            ASSERT_TRUE(freed);
        }  // the record is freed here; the notice must not touch it
        QTest::mouseClick(wnd, Qt::LeftButton, Qt::NoModifier, QPoint(130, 74));
        EXPECT_EQ(host.calls,
                  (Calls{"MarkSeen:gone", "UpdateTrayIcon", "SavePosts", "OpenPage:" + kUrl}));
        EXPECT_TRUE(manager.hint_list().empty());
        returnToEventLoop();
    }
    // Guards against a notice without its topic marking some other listed topic as seen.
    EXPECT_EQ(bystander.post->isNew, 1);
    EXPECT_EQ(rowImage(bystander.post), 1);
}

TEST_F(NoticeWindow, NeverTakesTheFocusAndBypassesTheWindowManager) {
    QWidget mainWindow;
    mainWindow.resize(300, 200);
    mainWindow.show();
    mainWindow.activateWindow();
    // Without an active window to begin with, the later focus checks would prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&mainWindow));

    THintWnd* wnd = open(1, true, kUrl);
    const Qt::WindowFlags flags = wnd->windowFlags();
    EXPECT_TRUE(wnd->windowType() == Qt::ToolTip || wnd->windowType() == Qt::Tool);
    EXPECT_TRUE(flags.testFlag(Qt::X11BypassWindowManagerHint));
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(wnd->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(wnd->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(wnd->windowTitle(), QStringLiteral("HintWnd"));
    EXPECT_EQ(wnd->size(), QSize(260, 148));
    // Equal minimum and maximum sizes make the window's size fixed.
    EXPECT_EQ(wnd->minimumSize(), wnd->maximumSize());

    // Lets the event loop run so that a late activation would show up. It covers only two or three
    // ticks, so the notice is still sliding.
    QTest::qWait(50);
    EXPECT_FALSE(wnd->isActiveWindow());
    EXPECT_EQ(QApplication::activeWindow(), &mainWindow);

    // A click through the window system closes it and leaves the focus alone.
    const QPointer<THintWnd> alive(wnd);
    // Sent to the QWindow, so the click takes the route of a real one through Qt's window handling
    // and not straight to the widget.
    QTest::mouseClick(wnd->windowHandle(), Qt::RightButton, Qt::NoModifier, QPoint(130, 74));
    QTest::qWait(50);
    EXPECT_TRUE(manager.hint_list().empty());
    // No returnToEventLoop() is needed, since qWait also carries out deferred deletions. From here
    // on wnd must not be used.
    EXPECT_TRUE(alive.isNull());
    EXPECT_EQ(QApplication::activeWindow(), &mainWindow);
}

// --- Painting ---------------------------------------------------------------

// What a window shaped to the panel shows: black outside the panel. (Its
// transparent margin, without a compositor, would show black too.)
QImage outsideBlack(QImage image, const QRegion& shape) {
    // Works on its own copy, as the image is passed by value; the caller's picture keeps its
    // margin.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!shape.contains(QPoint(x, y))) image.setPixel(x, y, qRgb(0, 0, 0));
    return image;
}

QImage shot(THintWnd* wnd) {
    // Applies the mask by hand, so the result does not depend on how grab() treats it. Converting
    // to RGB32 gives both sides of a comparison the same format.
    return outsideBlack(wnd->grab().toImage().convertToFormat(QImage::Format_RGB32), wnd->mask());
}

// The picture as a notice cut to the panel shows it: over black, cut.
QImage asShown(const QImage& picture) {
    QImage shown(picture.size(), QImage::Format_RGB32);
    shown.fill(Qt::black);
    QPainter p(&shown);
    p.drawImage(0, 0, picture);
    // Ends painting before the image is copied into the next call.
    p.end();
    return outsideBlack(shown, NoticePictures::panelRegion());
}

// The pixels where the text changed the picture.
QRect ink(const QImage& painted, const QImage& background) {
    // Grows from an empty rectangle to the bounds of the changed pixels: changes at (15, 20) and
    // (30, 25) give a box 16 wide and 6 high. It stays empty if nothing changed enough.
    QRect box;
    for (int y = 0; y < painted.height(); ++y) {
        for (int x = 0; x < painted.width(); ++x) {
            const QRgb a = painted.pixel(x, y);
            const QRgb b = background.pixel(x, y);
            const int diff = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                       std::abs(qBlue(a) - qBlue(b))});
            // The largest change in any one channel counts, and up to 60 is ignored, so the faint
            // edges of smoothed letters do not widen the box.
            if (diff > 60) box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// Compares exactly, with no threshold, so even a faint trace of text outside the rectangle is
// found.
bool sameOutside(const QImage& painted, const QImage& background, const QRect& inside) {
    for (int y = 0; y < painted.height(); ++y)
        for (int x = 0; x < painted.width(); ++x)
            if (!inside.contains(x, y) && painted.pixel(x, y) != background.pixel(x, y))
                return false;
    return true;
}

// The window less 15 pixels on each side: 260 - 30 = 230 and 148 - 30 = 118. QRect counts its last
// pixel as inside, so the right edge is 244 and the bottom edge 132, the limits used below.
const QRect kTextRect(15, 15, 230, 118);

TEST_F(NoticeWindow, WithoutACompositorItIsCutToTheRoundedPanel) {
    // The offscreen platform has no compositor.
    THintWnd* wnd = open(1, true, kUrl);
    EXPECT_EQ(wnd->mask(), NoticePictures::panelRegion());
    EXPECT_FALSE(wnd->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(wnd->size(), QSize(260, 148));
    EXPECT_EQ(wnd->pos(), QPoint(761, 768));

    // With one, the whole window shows, its margin and shadow translucent.
    THintWnd composited(manager, host);
    // This window lives on the stack, so it must not reach RemoveHint(), which would have it
    // deleted a second time.
    composited.ShapeToPanel(false);
    EXPECT_TRUE(composited.mask().isEmpty());
    EXPECT_TRUE(composited.testAttribute(Qt::WA_TranslucentBackground));
    const QImage painted = composited.grab().toImage();
    ASSERT_TRUE(painted.hasAlphaChannel());
    // The corner lies in the margin and must be fully transparent, while the middle of the panel
    // is opaque.
    EXPECT_EQ(painted.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(painted.pixelColor(130, 74).alpha(), 255);
}

TEST_F(NoticeWindow, PaintsItsKindsPicturePixelForPixel) {
    for (int kind : {0, 1, 2}) {
        // Empty text leaves the picture alone in the window, which makes an exact comparison
        // possible.
        THintWnd* wnd = open(kind, kind != 2, kUrl, {}, QString());
        EXPECT_EQ(shot(wnd), asShown(host.NoticeBackground(kind))) << "kind " << kind;
    }
}

// Mnemonics would halve the ampersands, markup would leave only the "x":
// either way the line would come out far narrower than the literal text.
TEST_F(NoticeWindow, PaintsServerTextAsPlainTextCentredFromTheTop) {
    for (const QString& text : {QStringLiteral("&&&&&&&&"), QStringLiteral("Tom & Jerry"),
                                QStringLiteral("<b>x</b>"), QStringLiteral("<i>a</i>&amp;<br>b")}) {
        SCOPED_TRACE(text.toStdString());
        THintWnd* wnd = open(1, true, kUrl, {}, text);
        const QImage background = asShown(host.NoticeBackground(1));
        const QRect box = ink(shot(wnd), background);
        // Measures with the notice's own font, so the expected width holds for whatever font the
        // machine supplies.
        const QFontMetrics metrics(wnd->font);
        ASSERT_FALSE(box.isEmpty());
        EXPECT_NEAR(box.width(), metrics.horizontalAdvance(text), 4);
        // Text taken as markup would break at the <br> in the last sample and come out two lines
        // high.
        EXPECT_LT(box.height(), metrics.height() + 2) << "one line only";
        EXPECT_NEAR(box.center().x(), 130, 2);
        EXPECT_GE(box.top(), 15);
        // Capitals in a line starting at 15 begin at the baseline less their height. With an
        // ascent of 12 and a capital height of 9 that is 15 + 12 - 9 = 18, and 2 more are allowed.
        EXPECT_LE(box.top(), 15 + metrics.ascent() - metrics.capHeight() + 2);
    }
}

TEST_F(NoticeWindow, CutsLongTextAtTheTextRectangle) {
    for (const QString& text :
         {QStringLiteral("слово & <b>ещё</b> ").repeated(60), QStringLiteral("W").repeated(300)}) {
        SCOPED_TRACE(text.left(20).toStdString());
        THintWnd* wnd = open(0, true, kUrl, {}, text);
        const QImage background = asShown(host.NoticeBackground(0));
        const QImage painted = shot(wnd);
        // The first sample can wrap at its spaces. The second is one long word without a place to
        // break, and it too must stay within the rectangle.
        EXPECT_TRUE(sameOutside(painted, background, kTextRect));
        const QRect box = ink(painted, background);
        EXPECT_GE(box.top(), 15);
        EXPECT_LE(box.top(), 20);
        EXPECT_GE(box.left(), 15);
        EXPECT_LE(box.right(), 244);
        EXPECT_LE(box.bottom(), 132);
    }
    // Many lines reach the bottom edge of the rectangle, 15 pixels above the window's.
    THintWnd* wnd = open(0, true, kUrl, {}, QStringLiteral("слово ").repeated(200));
    const QRect box = ink(shot(wnd), asShown(host.NoticeBackground(0)));
    // The lower limit shows that the text fills the rectangle and does not stop some lines early;
    // the last row it may touch is 132.
    EXPECT_GE(box.bottom(), 126);
    EXPECT_LE(box.bottom(), 132);
}

}  // namespace
}  // namespace vigilo::test
