#include "notices/SlotGrid.h"

#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace vigilo::test {
namespace {

std::vector<QPoint> slotSequence(QRect screen, int count) {
    SlotGrid grid([screen] { return screen; });
    std::vector<QPoint> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(grid.next());
        grid.Advance();
    }
    return out;
}

// Every slot of the listed columns and tops, column by column, bottom first.
std::vector<QPoint> columns(std::vector<int> lefts, std::vector<int> tops) {
    std::vector<QPoint> out;
    for (int left : lefts)
        for (int top : tops) out.emplace_back(left, top);
    return out;
}

struct GridCase {
    const char* name;
    QRect screen;                  // the primary screen's geometry, origin included
    std::vector<QPoint> expected;  // the slots of consecutive notices
};

class SlotGridSequence : public ::testing::TestWithParam<GridCase> {};

TEST_P(SlotGridSequence, NoticesInARowTakeTheseSlots) {
    const GridCase& c = GetParam();
    EXPECT_EQ(slotSequence(c.screen, static_cast<int>(c.expected.size())), c.expected);
}

std::vector<QPoint> withWrap(std::vector<QPoint> cycle) {
    cycle.push_back(cycle.front());
    return cycle;
}

INSTANTIATE_TEST_SUITE_P(
    Screens, SlotGridSequence,
    ::testing::Values(
        GridCase{"FiveOn1024x768",
                 QRect(0, 0, 1024, 768),
                 {{761, 768}, {761, 620}, {761, 472}, {761, 324}, {504, 768}}},
        // Three columns of four; the thirteenth notice is back at the first slot.
        GridCase{"ThirteenOn1024x768", QRect(0, 0, 1024, 768),
                 withWrap(columns({761, 504, 247}, {768, 620, 472, 324}))},
        GridCase{"FourColumnsOfSixOn1280x1024", QRect(0, 0, 1280, 1024),
                 withWrap(columns({1017, 760, 503, 246}, {1024, 876, 728, 580, 432, 284}))},
        // W - 263 - 257 <= 150: a full column is followed by the first slot.
        GridCase{"Width670HasOneColumn", QRect(0, 0, 670, 768),
                 withWrap(columns({407}, {768, 620, 472, 324}))},
        GridCase{"Width671HasTwoColumns", QRect(0, 0, 671, 768),
                 withWrap(columns({408, 151}, {768, 620, 472, 324}))},
        // At most 280 high: every notice after the first begins a column.
        GridCase{"Height280", QRect(0, 0, 1024, 280), withWrap(columns({761, 504, 247}, {280}))},
        GridCase{"Height428", QRect(0, 0, 1024, 428), withWrap(columns({761, 504, 247}, {428}))},
        GridCase{"Height429HasTwoSlotsAColumn", QRect(0, 0, 1024, 429),
                 withWrap(columns({761, 504, 247}, {429, 281}))},
        // The primary screen right of a 1920-pixel one: the same grid, shifted.
        GridCase{"ThirteenOn1024x768At1920", QRect(1920, 0, 1024, 768),
                 withWrap(columns({2681, 2424, 2167}, {768, 620, 472, 324}))},
        GridCase{"FourColumnsOfSixOn1280x1024At1920", QRect(1920, 0, 1280, 1024),
                 withWrap(columns({2937, 2680, 2423, 2166}, {1024, 876, 728, 580, 432, 284}))},
        // Below another screen, and left of the desktop's origin.
        GridCase{"ThirteenOn1024x768Below1080", QRect(0, 1080, 1024, 768),
                 withWrap(columns({761, 504, 247}, {1848, 1700, 1552, 1404}))},
        GridCase{"ThirteenOn1024x768AtMinus1024", QRect(-1024, -200, 1024, 768),
                 withWrap(columns({-263, -520, -777}, {568, 420, 272, 124}))},
        // The column and wrap limits count from the screen's own edges.
        GridCase{"Width670At1920HasOneColumn", QRect(1920, 0, 670, 768),
                 withWrap(columns({2327}, {768, 620, 472, 324}))},
        GridCase{"Height280At1920x1080", QRect(1920, 1080, 1024, 280),
                 withWrap(columns({2681, 2424, 2167}, {1360}))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SlotGrid, RestartGoesBackToTheFirstSlotFromAnywhere) {
    SlotGrid grid([] { return QRect(0, 0, 1024, 768); });
    for (int advanced : {0, 1, 4, 7}) {
        for (int i = 0; i < advanced; ++i) grid.Advance();
        grid.Restart();
        EXPECT_EQ(grid.next(), QPoint(761, 768)) << "after " << advanced << " notices";
    }
}

TEST(SlotGrid, ScreenSizeIsReadAgainOnlyAtANewColumnOrARestart) {
    QRect screen(0, 0, 1024, 768);
    SlotGrid grid([&screen] { return screen; });
    grid.Advance();
    screen = QRect(0, 0, 1280, 1024);
    grid.Advance();
    // Still walking the column begun on the old screen.
    EXPECT_EQ(grid.next(), QPoint(761, 472));
    grid.Advance();
    EXPECT_EQ(grid.next(), QPoint(761, 324));
    // The new column starts at the new bottom edge.
    grid.Advance();
    EXPECT_EQ(grid.next(), QPoint(504, 1024));
    screen = QRect(0, 0, 800, 600);
    grid.Restart();
    EXPECT_EQ(grid.next(), QPoint(537, 600));
}

TEST(SlotGrid, WrapAroundReadsTheScreenAgain) {
    QRect screen(0, 0, 1024, 768);
    SlotGrid grid([&screen] { return screen; });
    for (int i = 0; i < 11; ++i) grid.Advance();
    EXPECT_EQ(grid.next(), QPoint(247, 324));
    screen = QRect(0, 0, 1280, 1024);
    grid.Advance();
    EXPECT_EQ(grid.next(), QPoint(1017, 1024));
}

TEST(SlotGrid, AMovedScreenIsFollowedAtANewColumnOrARestart) {
    QRect screen(0, 0, 1024, 768);
    SlotGrid grid([&screen] { return screen; });
    grid.Advance();
    screen = QRect(1920, 0, 1024, 768);
    grid.Advance();
    // The column begun on the old place is walked to its end.
    EXPECT_EQ(grid.next(), QPoint(761, 472));
    grid.Advance();
    grid.Advance();
    // The new column is the first one of the screen in its new place: the
    // column before is not there.
    EXPECT_EQ(grid.next(), QPoint(1920 + 761, 768));
    screen = QRect(0, 0, 1024, 768);
    grid.Restart();
    EXPECT_EQ(grid.next(), QPoint(761, 768));
}

// "Под указателем мыши" with a wide screen on the left and a narrower one on
// the right: a column filled on the wide one, then the pointer goes right.
// The next column is the narrow screen's first, never one worked out on the
// wide screen's width (1920 + 1400 = 3320, off every screen).
TEST(SlotGrid, ANewColumnOnAnotherScreenBeginsAtItsRightEdge) {
    const QRect wide(0, 0, 1920, 1080), narrow(1920, 0, 1280, 1024);
    QRect screen = wide;
    SlotGrid grid([&screen] { return screen; });
    const int column = SlotGrid::ColumnLength(1080);
    for (int i = 1; i < column; ++i) grid.Advance();
    EXPECT_EQ(grid.next().x(), 1920 - 263) << "still the wide screen's first column";
    screen = narrow;
    grid.Advance();
    EXPECT_EQ(grid.next(), QPoint(1920 + 1280 - 263, 1024));
    EXPECT_TRUE(narrow.contains(grid.next().x() + 259, 1023));
    // On the same screen, columns go on leftwards as ever.
    for (int i = 0; i < SlotGrid::ColumnLength(1024); ++i) grid.Advance();
    EXPECT_EQ(grid.next(), QPoint(1920 + 1280 - 263 - 257, 1024));
}

TEST(SlotGrid, RefusesAMissingScreenSource) {
    EXPECT_THROW(SlotGrid(std::function<QRect()>{}), std::invalid_argument);
}

}  // namespace
}  // namespace vigilo::test
