/*
 * Checks the application's rules that need no main window: the text of a topic's cells, the
 * parsing of a typed topic number and section, the choice of display platform and notice style,
 * the tray animation, the pictures, the about text and the count of unseen topics. Most tests run
 * a table of inputs through one function and name the failing row in the message. The animation
 * and picture tests first make sure a QGuiApplication exists. The display-loss tests run in child
 * processes, because what they check is how a process ends.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include "app/AboutText.h"
#include "app/AppPictures.h"
#include "app/DisplayLoss.h"
#include "app/DisplayPlatform.h"
#include "app/PostIdInput.h"
#include "app/PostRowText.h"
#include "app/TrayAnimation.h"
#include "app/UnseenTopics.h"
#include "tests/support/QtApp.h"
#include "watch/FieldText.h"
#include "watch/ForumSections.h"

namespace vigilo::test {
namespace {

// Number fields sit at the edges of their types: the id is the largest uint32_t, which would show
// as -1 if it were read as signed, and 255 is the most a uint8_t holds. The name carries & and <b>
// so that a cell which escaped or interpreted markup would differ from the plain text.
SPostInfo SampleTopic() {
    SPostInfo post;
    SetFieldText(post.name, "\xC7\xE0\xE3\xEE\xEB\xEE\xE2\xEE\xEA & <b>");  // "Заголовок & <b>"
    post.forum = 3;
    post.id = 4294967295u;
    post.replies = 75;
    post.viewed = 40;
    SetFieldText(post.session, "\xF1\xE5\xF1\xF1\xE8\xFF-7");  // "сессия-7"
    // The whole part counts days and the fraction is the time of day: 9 * 3600 + 26 * 60 + 53 =
    // 34013 seconds out of 86400.
    post.lastQuery = 45365.0 + 34013.0 / 86400.0;              // 2024-03-14 09:26:53
    post.expected = 255;
    return post;
}

TEST(PostCellText, ShowsEveryColumnOfATopic) {
    const SPostInfo post = SampleTopic();
    EXPECT_EQ(PostCellText(post, kColumnId), "4294967295");
    EXPECT_EQ(PostCellText(post, kColumnName), QStringLiteral("Заголовок & <b>"));
    EXPECT_EQ(PostCellText(post, kColumnForum), QString::fromUtf8(forumSections[0].title));
    EXPECT_EQ(PostCellText(post, kColumnReplies), "75");
    EXPECT_EQ(PostCellText(post, kColumnLastQuery), "2024-03-14 09:26:53");
    EXPECT_EQ(PostCellText(post, kColumnExpected), "255");
    EXPECT_EQ(PostCellText(post, kColumnSession), QStringLiteral("сессия-7"));
}

TEST(PostCellText, RepliesAndSections) {
    SPostInfo post = SampleTopic();
    // Of the negative counts tested, -1 alone reads as a deleted topic; -5 shows as a plain
    // number, so a test for "below zero" would be wrong here.
    const std::pair<int32_t, const char*> replies[] = {
        {-1, "<удалено>"}, {0, "0"}, {-5, "-5"}, {2147483647, "2147483647"}};
    for (const auto& [count, text] : replies) {
        post.replies = count;
        EXPECT_EQ(PostCellText(post, kColumnReplies), QString::fromUtf8(text)) << count;
    }
    // A number outside the built-in list has no title.
    for (uint32_t forum : {0u, 8u, 12u, 20u}) {
        post.forum = forum;
        EXPECT_TRUE(PostCellText(post, kColumnForum).isEmpty()) << forum;
    }
    // The forum field holds a section's own number, not its place in the list: number 5 belongs to
    // the entry at index 14.
    post.forum = 5;
    EXPECT_EQ(PostCellText(post, kColumnForum), QString::fromUtf8(forumSections[14].title));
}

TEST(PostRowImage, FollowsTheUnseenMark) {
    // The post is left as constructed on purpose: a fresh SPostInfo has to start without the
    // unseen mark and so take picture 0.
    SPostInfo post;
    EXPECT_EQ(PostRowImage(post), 0);
    post.isNew = 1;
    EXPECT_EQ(PostRowImage(post), 1);
}

TEST(PostNumberFromText, WholeDecimalNumbersOnly) {
    // Leading blanks, a sign and leading zeros are accepted, while anything after the digits
    // spoils the whole text: "  42" gives 42, but "12 " and "12a" give 0. A number one step
    // outside int32_t gives 0 too instead of wrapping or being clamped. Zero therefore means both
    // "not a number" and a typed 0, and callers cannot tell the two apart.
    const std::pair<const char*, int32_t> cases[] = {
        {"123", 123},
        {"  42", 42},
        {"+7", 7},
        {"-5", -5},
        {"007", 7},
        {"2147483647", std::numeric_limits<int32_t>::max()},
        {"-2147483648", std::numeric_limits<int32_t>::min()},
        {"2147483648", 0},
        {"-2147483649", 0},
        {"0", 0},
        {"", 0},
        {"-", 0},
        {"abc", 0},
        {"12a", 0},
        {"12 ", 0},
        {"1.0", 0},
        {"$11", 0},
        {"\u0661\u0662", 0},  // digits of another script
    };
    for (const auto& [text, number] : cases)
        EXPECT_EQ(PostNumberFromText(QString::fromUtf8(text)), number) << text;
}

TEST(AcceptPostIdInput, RefusesWhatTheDialogRefuses) {
    struct Case {
        const char* number;
        int section;
    };
    // Both parts have to be good: the first three rows fail on the number with a valid section,
    // the next two on the section with a valid number. Position 15 is one past the last section
    // and -1 means that none is chosen.
    for (const Case& c : {Case{"", 0}, Case{"0", 0}, Case{"abc", 0}, Case{"123", -1},
                          Case{"123", 15}, Case{"", -1}})
        EXPECT_FALSE(AcceptPostIdInput(QString::fromUtf8(c.number), c.section, "s").has_value())
            << c.number << " " << c.section;
}

TEST(AcceptPostIdInput, GivesNumberSectionAndSessionAsTyped) {
    // Only a number of 0 is refused, so -5 goes through with its sign. The blanks around the
    // session must survive as well, since the text is handed on untrimmed.
    const auto first = AcceptPostIdInput("-5", 0, "  abc ");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->id, -5);
    EXPECT_EQ(first->forum, 3);
    EXPECT_EQ(first->session, "  abc ");

    const auto last = AcceptPostIdInput("77", 14, "");
    ASSERT_TRUE(last);
    // Position 14 gives forum 5 and position 0 gives forum 3, so a caller that stored the position
    // itself would pick the wrong section.
    EXPECT_EQ(last->forum, 5);
    EXPECT_TRUE(last->session.isEmpty());

    // Every position gives its section's number.
    for (int i = 0; i < static_cast<int>(forumSections.size()); ++i)
        EXPECT_EQ(AcceptPostIdInput("1", i, "")->forum,
                  static_cast<int32_t>(forumSections[i].number));
}

TEST(SectionIndexFromText, OnlyAnExactTitleChoosesASection) {
    const QString first = QString::fromUtf8(forumSections[0].title);
    const QString last = QString::fromUtf8(forumSections[14].title);
    // Exactly one leading blank is forgiven, because the list shows its titles with one. Two
    // blanks, a trailing blank, another letter case or a title short of its last letter give -1,
    // and so does a lone blank, which is empty once that blank is taken off.
    const std::vector<std::pair<QString, int>> cases{
        {first, 0},
        {QLatin1Char(' ') + first, 0},  // as the list shows it
        {last, 14},
        {QLatin1Char(' ') + last, 14},
        {QString(), -1},
        {QStringLiteral(" "), -1},
        {QStringLiteral("xyz"), -1},
        {QStringLiteral("  ") + first, -1},
        {first + QLatin1Char(' '), -1},
        {first.toUpper(), -1},
        {first.left(first.size() - 1), -1},
    };
    for (const auto& [text, index] : cases)
        EXPECT_EQ(SectionIndexFromText(text), index) << qPrintable(text);
}

TEST(ChooseDisplayPlatform, XcbWheneverThereIsAnXServerAndTheUserDidNotChoose) {
    struct Case {
        const char* why;
        DisplayEnvironment
            environment;       // QT_QPA_PLATFORM, DISPLAY, WAYLAND_DISPLAY, XDG_SESSION_TYPE
        const char* platform;  // set by the program; "" leaves Qt's own choice
        bool warns;
    };
    // An empty platform with no warning means there is nothing to do or to say. A user's own
    // choice is left alone even when it is Wayland; it only earns the warning, and "wayland-egl"
    // counts as Wayland too. Without an X server any single sign of Wayland, the display or the
    // session type, is enough to warn.
    const Case cases[] = {
        {"X11 session", {"", ":0", "", "x11"}, "xcb", false},
        {"Wayland session with XWayland", {"", ":0", "wayland-0", "wayland"}, "xcb", false},
        {"XWayland, session type unknown", {"", ":1", "wayland-1", ""}, "xcb", false},
        {"user chose xcb", {"xcb", ":0", "wayland-0", "wayland"}, "", false},
        {"user chose offscreen", {"offscreen", "", "", ""}, "", false},
        {"user chose Wayland", {"wayland", ":0", "wayland-0", "wayland"}, "", true},
        {"user chose Wayland with options", {"wayland-egl", ":0", "wayland-0", ""}, "", true},
        {"Wayland without X server", {"", "", "wayland-0", "wayland"}, "", true},
        {"Wayland display only", {"", "", "wayland-0", ""}, "", true},
        {"Wayland session type only", {"", "", "", "wayland"}, "", true},
        {"no display at all", {"", "", "", ""}, "", false},
        {"console session", {"", "", "", "tty"}, "", false},
    };
    for (const Case& c : cases) {
        const PlatformChoice choice = ChooseDisplayPlatform(c.environment);
        EXPECT_EQ(choice.platform, QByteArray(c.platform)) << c.why;
        // The warning's wording is left free; the table fixes only whether there is one.
        EXPECT_EQ(!choice.warning.isEmpty(), c.warns) << c.why;
    }
}

TEST(ChooseNoticeStyle, TheDesktopShowsNoticesWhereNoXServerCanPlaceCards) {
    struct Case {
        const char* why;
        NoticeStyle chosen;
        DisplayEnvironment
            environment;  // QT_QPA_PLATFORM, DISPLAY, WAYLAND_DISPLAY, XDG_SESSION_TYPE
        NoticeStyleChoice expected;
    };
    const NoticeStyle card = NoticeStyle::Card;
    const NoticeStyle desktop = NoticeStyle::Desktop;
    // The flag in the expected pair tells that cards cannot be placed, not that the choice was
    // overridden: it is true even where the desktop style had been chosen anyway. An X server
    // keeps cards possible although the user chose Wayland, and an offscreen platform keeps them
    // although Wayland variables are set.
    const Case cases[] = {
        {"X11 session, cards", card, {"", ":0", "", "x11"}, {card, false}},
        {"X11 session, desktop", desktop, {"", ":0", "", "x11"}, {desktop, false}},
        {"Wayland with XWayland", card, {"", ":0", "wayland-0", "wayland"}, {card, false}},
        {"user chose Wayland, X server there",
         card,
         {"wayland", ":0", "wayland-0", ""},
         {card, false}},
        {"Wayland without X server", card, {"", "", "wayland-0", "wayland"}, {desktop, true}},
        {"Wayland display only", card, {"", "", "wayland-0", ""}, {desktop, true}},
        {"Wayland session type only", card, {"", "", "", "wayland"}, {desktop, true}},
        {"user chose Wayland, no X server", card, {"wayland", "", "", ""}, {desktop, true}},
        {"desktop chosen anyway", desktop, {"", "", "wayland-0", "wayland"}, {desktop, true}},
        {"user chose offscreen", card, {"offscreen", "", "wayland-0", "wayland"}, {card, false}},
        {"no display at all", card, {"", "", "", ""}, {card, false}},
        {"console session", desktop, {"", "", "", "tty"}, {desktop, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseNoticeStyle(c.chosen, c.environment), c.expected) << c.why;
}

class TrayAnimationTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureQtApp<QGuiApplication>();
        // Collects each frameChanged signal in order, so a test can check that nothing was
        // announced as well as what was announced last.
        QObject::connect(&tray, &TrayAnimation::frameChanged,
                         [this](TrayAnimation::Images images, int index) {
                             frames.push_back({images, index});
                         });
    }
    struct Frame {
        TrayAnimation::Images images;
        int index;
    };
    // One quiet image and thirteen attention images, the counts the wrap-around in the tests below
    // relies on.
    TrayAnimation tray{1, 13};
    std::vector<Frame> frames;
};

TEST_F(TrayAnimationTest, StartsQuietAndStill) {
    EXPECT_EQ(tray.images(), TrayAnimation::Images::Quiet);
    EXPECT_EQ(tray.imageIndex(), 0);
    EXPECT_FALSE(tray.stepping());
    // Following the state it is already in must be silent: no signal, so the tray icon is not set
    // again for nothing.
    tray.Follow(true);
    EXPECT_TRUE(frames.empty());
}

TEST_F(TrayAnimationTest, RepeatedAttentionNeverRestartsTheAnimation) {
    tray.Follow(false);
    ASSERT_EQ(tray.images(), TrayAnimation::Images::Attention);
    EXPECT_EQ(tray.imageIndex(), 0);
    EXPECT_TRUE(tray.stepping());
    // Steps are taken by hand and the test runs no event loop of its own, so the count does not
    // depend on the timer.
    for (int i = 0; i < 5; ++i) tray.Step();
    ASSERT_EQ(tray.imageIndex(), 5);
    // Comparing the number of signals catches a restart that the index alone could miss, such as
    // one that came back to the same frame.
    const std::size_t before = frames.size();
    tray.Follow(false);
    tray.Follow(false);
    EXPECT_EQ(tray.imageIndex(), 5);
    EXPECT_EQ(frames.size(), before);
    // The frames go round: back to the first after the thirteenth.
    for (int i = 0; i < 8; ++i) tray.Step();
    // Five steps and eight more make thirteen, and 13 modulo 13 is 0.
    EXPECT_EQ(tray.imageIndex(), 0);
}

TEST_F(TrayAnimationTest, SwitchesBetweenQuietAndAttention) {
    tray.Follow(false);
    tray.Step();
    tray.Step();
    // The index stood at 2 here. It has to return to 0 along with the switch, because 2 would lie
    // outside the single quiet image.
    tray.Follow(true);
    EXPECT_EQ(tray.images(), TrayAnimation::Images::Quiet);
    EXPECT_EQ(tray.imageIndex(), 0);
    EXPECT_FALSE(tray.stepping());
    tray.Step();  // one quiet image: it stands still
    EXPECT_EQ(tray.imageIndex(), 0);
    tray.Follow(false);
    EXPECT_EQ(tray.images(), TrayAnimation::Images::Attention);
    EXPECT_EQ(tray.imageIndex(), 0);
}

TEST_F(TrayAnimationTest, TheTimerStepsEveryHundredMilliseconds) {
    tray.Follow(false);
    // The condition asks for at least 2, not exactly 2, because several ticks may pass between two
    // looks at a busy machine. The five seconds are only a limit; two steps need about a fifth of
    // a second.
    ASSERT_TRUE(PumpUntil([this] { return tray.imageIndex() >= 2; }, std::chrono::seconds(5)));
    EXPECT_EQ(frames.back().images, TrayAnimation::Images::Attention);
}

// Weighs each pixel's grey by its opacity, so a fully transparent pixel adds nothing whatever
// colour it holds. The sum is not divided by the area and so compares only images of one size.
double Brightness(const QImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += qGray(image.pixel(x, y)) * qAlpha(image.pixel(x, y));
    return sum;
}

TEST(AppPictures, AttentionFramesPulse) {
    EnsureQtApp<QGuiApplication>();
    std::vector<double> light;
    for (int frame = 0; frame < AppPictures::kAttentionFrames; ++frame) {
        const QImage image = AppPictures::attentionImage(frame, AppPictures::kListImageSize);
        ASSERT_EQ(image.size(), QSize(16, 16));
        light.push_back(Brightness(image));
    }
    // Brightest half-way through, darkest at the start, and back again.
    const auto brightest = std::max_element(light.begin(), light.end()) - light.begin();
    // Frames run from 0 to 12, which puts the middle at 6; one frame either side is allowed, since
    // neighbours near the peak may differ very little. The factor 1.1 below asks for a visible
    // difference, at least a tenth more light than at either end.
    EXPECT_GE(brightest, 5);
    EXPECT_LE(brightest, 7);
    EXPECT_GT(light[6], light[0] * 1.1);
    EXPECT_GT(light[6], light[12] * 1.1);
    // The quiet picture is not one of the frames.
    EXPECT_NE(AppPictures::quietImage(16), AppPictures::attentionImage(0, 16));
    // The two row pictures stand for seen and unseen topics, as PostRowImage numbers them, so
    // equal pictures would hide the mark.
    EXPECT_NE(AppPictures::rowImage(0, 16), AppPictures::rowImage(1, 16));
}

// ---- the end of the display connection ----------------------------------

TEST(DisplayLoss, RecognisesWhatQtSaysBeforeItEndsTheProcess) {
    // Matching is by Qt's fixed wording and respects case: the same sentence with a small "the" is
    // not taken for a loss, and neither is an ordinary XCB error, after which the program can
    // carry on.
    struct Case {
        const char* message;
        bool lost;
    } const cases[] = {
        {"The X11 connection broke (error 1). Did the X11 server die?", true},
        {"The X11 connection broke: I/O error (code 1)", true},
        {"The Wayland connection broke. Did the Wayland compositor die?", true},
        {"The Wayland connection experienced a fatal error: Broken pipe", true},
        {"QXcbConnection: XCB error: 3 (BadWindow)", false},
        {"the X11 connection broke", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsDisplayLossMessage(QString::fromUtf8(c.message)), c.lost) << c.message;
}

// The guard's work happens on the way out of the process: watched in a child.
void CloseMarker() {
    // Goes to stderr because that is the stream EXPECT_EXIT compares with its pattern.
    std::fputs("closed without display\n", stderr);
}

TEST(DisplayLossDeathTest, TheDisplayLossMessageClosesAndEndsWithStatus1) {
    // The guard has to end the process inside qWarning. If it returned, "went on" would follow the
    // marker and break the match at $, and the status would be 0. The pattern is not tied to the
    // start, so the warning's own text may come before the marker.
    EXPECT_EXIT(
        {
            DisplayLossGuard guard(CloseMarker);
            qWarning("The X11 connection broke (error 1). Did the X11 server die?");
            std::fputs("went on\n", stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), "closed without display\n$");
}

TEST(DisplayLossDeathTest, AnExitWhileTheProgramRunsClosesFirst) {
    // std::exit does not unwind the stack, so the guard is still alive when the process leaves.
    // Its close function runs then, and the status asked for, 0, turns into 1.
    EXPECT_EXIT(
        {
            DisplayLossGuard guard(CloseMarker);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "closed without display");
}

TEST(DisplayLossDeathTest, NothingHappensOnceTheGuardHasGone) {
    // The inner braces destroy the guard before the warning. Status 7 shows that neither the
    // message nor the exit was caught, since a living guard would have made it 1.
    EXPECT_EXIT(
        {
            { DisplayLossGuard guard(CloseMarker); }
            qWarning("The X11 connection broke (error 1). Did the X11 server die?");
            std::exit(7);
        },
        ::testing::ExitedWithCode(7), "");
}

struct AboutCase {
    bool tray;
    const char* closedWindow;  // where the text says a closed window goes
    const char* exitItem;      // where it says "Выход" is
};

class AboutTextTest : public ::testing::TestWithParam<AboutCase> {};

TEST_P(AboutTextTest, NamesTheWayOutTheDesktopOffers) {
    const AboutCase& c = GetParam();
    const QStringList lines = AboutText(c.tray).split('\n');
    // Stops here on any other count, because the lines are then read by index.
    ASSERT_EQ(lines.size(), 4) << AboutText(c.tray).toStdString();
    EXPECT_EQ(lines[0], "Vigilo 0.41");
    EXPECT_EQ(lines[1], QStringLiteral("Слежение за ответами в темах форума."));
    EXPECT_EQ(lines[2], QString::fromUtf8(c.closedWindow));
    EXPECT_EQ(lines[3], QString::fromUtf8(c.exitItem));
    // Without a tray the text sends the user to no tray at all.
    EXPECT_EQ(AboutText(c.tray).contains(QStringLiteral("трее")), c.tray);
}

INSTANTIATE_TEST_SUITE_P(Desktops, AboutTextTest,
                         ::testing::Values(AboutCase{true, "Закрытое окно остаётся в трее;",
                                                     "выход — пункт «Выход» меню значка в трее."},
                                           AboutCase{false,
                                                     "Закрытое окно сворачивается на панель задач;",
                                                     "выход — пункт «Выход» меню окна."}),
                         [](const ::testing::TestParamInfo<AboutCase>& info) {
                             // The returned text becomes part of the test's name, so it must be
                             // unique and made of letters, digits or underscores.
                             return std::string(info.param.tray ? "WithTray" : "WithoutTray");
                         });

// The tray hint's count: the prepositional case has one form for numbers
// ending in 1 (but not 11) and one for every other number.
TEST(UnseenTopicsLine, SaysHowManyTopicsWaitInTheRightForm) {
    // The last two digits decide: 21 and 1021 end in 1 and take the singular form, while 11, 111
    // and 1011 end in 11 and do not. Zero and negative counts give an empty line, so the hint has
    // nothing to add.
    const std::pair<int, const char*> cases[] = {
        {0, ""},
        {-1, ""},
        {1, "Новые ответы в 1 теме"},
        {2, "Новые ответы в 2 темах"},
        {3, "Новые ответы в 3 темах"},
        {4, "Новые ответы в 4 темах"},
        {5, "Новые ответы в 5 темах"},
        {11, "Новые ответы в 11 темах"},
        {12, "Новые ответы в 12 темах"},
        {21, "Новые ответы в 21 теме"},
        {22, "Новые ответы в 22 темах"},
        {101, "Новые ответы в 101 теме"},
        {111, "Новые ответы в 111 темах"},
        {1011, "Новые ответы в 1011 темах"},
        {1021, "Новые ответы в 1021 теме"},
    };
    for (const auto& [topics, line] : cases)
        EXPECT_EQ(UnseenTopicsLine(topics).toStdString(), line) << topics;
}

}  // namespace
}  // namespace vigilo::test
