// The notice gate, the text of the summary that stands for many held
// notices, and how many notices one column of slots holds.

#include <gtest/gtest.h>

#include <string>

#include "notices/HeldSummary.h"
#include "notices/NoticeGate.h"
#include "notices/SlotGrid.h"

namespace vigilo::test {
namespace {

// A fixed present moment, so the cases can set quietUntil an exact distance from it: a minute or a
// second ahead, the very second, an hour gone by.
constexpr int64_t kNow = 1'700'000'000;

// Filled by position in the table below. Six bools stand in a row, so two swapped values still
// compile and merely test another situation; a new field has to go into the same place in each
// row.
struct GateCase {
    const char* name;
    bool fullScreen;
    bool hideOverFullScreen;
    bool answered;
    bool inhibited;
    bool bannersShown;
    bool xfce;
    int64_t quietUntil;
    bool held;
};

class NoticeGateTest : public ::testing::TestWithParam<GateCase> {};

// The decision depends on the struct alone, the time included, so a case needs neither a desktop
// nor a clock. Each value is copied by name, which keeps the row order of the table apart from the
// field order of NoticeGateInputs.
TEST_P(NoticeGateTest, ShowsOrHolds) {
    const GateCase& c = GetParam();
    NoticeGateInputs in;
    in.fullScreen = c.fullScreen;
    in.hideOverFullScreen = c.hideOverFullScreen;
    in.desktopAnswered = c.answered;
    in.notificationsInhibited = c.inhibited;
    in.bannersShown = c.bannersShown;
    in.xfceDoNotDisturb = c.xfce;
    in.quietUntil = c.quietUntil;
    in.now = kNow;
    EXPECT_EQ(HoldNotices(in), c.held);
}

// The first row is the calm state, and the rows up to GnomeBannersOff and XfceDoNotDisturb mostly
// turn one input away from it. Full screen holds only together with the preference, while the
// desktop's own wishes hold without it. The quiet time is exclusive at its end: kNow + 1 holds,
// kNow itself no longer does. A desktop that has not answered yet counts as a reason to hold.
INSTANTIATE_TEST_SUITE_P(
    Inputs, NoticeGateTest,
    ::testing::Values(
        // full screen, the preference, the desktop answered, Inhibited, banners
        // shown, Xfce, quiet until, held
        GateCase{"NothingAsksForQuiet", false, true, true, false, true, false, 0, false},
        GateCase{"FullScreen", true, true, true, false, true, false, 0, true},
        GateCase{"FullScreenWithThePreferenceOff", true, false, true, false, true, false, 0, false},
        GateCase{"Inhibited", false, true, true, true, true, false, 0, true},
        GateCase{"InhibitedWhateverThePreference", false, false, true, true, true, false, 0, true},
        GateCase{"GnomeBannersOff", false, true, true, false, false, false, 0, true},
        GateCase{"XfceDoNotDisturb", false, true, true, false, true, true, 0, true},
        GateCase{"OwnQuietAheadOfNow", false, true, true, false, true, false, kNow + 1, true},
        GateCase{"OwnQuietEndingNow", false, true, true, false, true, false, kNow, false},
        GateCase{"OwnQuietGoneBy", false, true, true, false, true, false, kNow - 3600, false},
        GateCase{"OwnQuietAndFullScreenOff", true, false, true, false, true, false, kNow + 60,
                 true},
        GateCase{"TheDesktopHasNotAnsweredYet", false, true, false, false, true, false, 0, true},
        GateCase{"EverythingAtOnce", true, true, true, true, false, true, kNow + 60, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The counts go in the order new replies, removed replies, topics deleted.
struct SummaryCase {
    HeldCounts counts;
    const char* middle;  // between the opening and the closing sentence
};

class HeldSummaryTest : public ::testing::TestWithParam<SummaryCase> {};

// The fixed opening and closing are added here, so a row spells out only the clauses that vary
// with the counts. A count of zero must leave no clause and no stray comma behind.
TEST_P(HeldSummaryTest, SaysHowManyTopicsChangedInEachWay) {
    const SummaryCase& c = GetParam();
    EXPECT_EQ(HeldSummaryText(c.counts),
              QStringLiteral("Пока Вы были заняты: ") + QString::fromUtf8(c.middle) +
                  QStringLiteral(". Чтобы открыть окно Vigilo - левый клик на этом окне. "
                                 "Правый клик закроет это окно."));
}

// The numbers pick out the Russian plural forms. 1, 21 and 31 take the singular but 11 does not;
// for deletions 3 and 22 take one form, with a plural verb, and 12 and 105 another, although 12
// ends in 2 as 22 does.
INSTANTIATE_TEST_SUITE_P(
    Counts, HeldSummaryTest,
    ::testing::Values(
        SummaryCase{{9, 2, 1},
                    "новые ответы в 9 сообщениях, модером удалены ответы в 2 сообщениях, "
                    "1 сообщение удалено на сервере"},
        SummaryCase{{1, 0, 0}, "новые ответы в 1 сообщении"},
        SummaryCase{{21, 0, 0}, "новые ответы в 21 сообщении"},
        SummaryCase{{11, 0, 0}, "новые ответы в 11 сообщениях"},
        SummaryCase{{0, 31, 0}, "модером удалены ответы в 31 сообщении"},
        SummaryCase{{0, 0, 3}, "3 сообщения удалены на сервере"},
        SummaryCase{{0, 0, 12}, "12 сообщений удалено на сервере"},
        SummaryCase{{0, 0, 22}, "22 сообщения удалены на сервере"},
        SummaryCase{{0, 0, 105}, "105 сообщений удалено на сервере"}));

TEST(SlotGridColumn, HoldsTheSlotsAColumnWalksThrough) {
    // 768: tops 768, 620, 472 and 324; the next, 176, begins a column.
    EXPECT_EQ(SlotGrid::ColumnLength(768), 4);
    // Slots are 148 apart: 1080, 932, 784, 636, 488 and 340 fit, and 192 would begin a new column.
    EXPECT_EQ(SlotGrid::ColumnLength(1080), 6);
    EXPECT_EQ(SlotGrid::ColumnLength(429), 2);  // 281 is still above the line
    EXPECT_EQ(SlotGrid::ColumnLength(428), 1);  // 280 is not
    EXPECT_EQ(SlotGrid::ColumnLength(100), 1) << "the first slot is always there";

    // As the grid itself walks a column of a 768-high screen.
    SlotGrid grid([] { return QRect(0, 0, 1024, 768); });
    // next() only reads the coming slot and Advance() moves on, so the x read here is still that
    // of the first slot the loop counts.
    const int left = grid.next().x();
    int inColumn = 0;
    while (grid.next().x() == left && inColumn < 100) {
        ++inColumn;
        grid.Advance();
    }
    // The walk and the stated length must agree, as a release limit taken from the length would
    // otherwise not match the column on screen. The bound of 100 in the loop turns a grid that
    // never changes column into a failure here and not a hang.
    EXPECT_EQ(inColumn, grid.columnLength());
}

}  // namespace
}  // namespace vigilo::test
