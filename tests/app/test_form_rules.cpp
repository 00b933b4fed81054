// How the forms grow with the font and which column of the topic table gives
// way: plain rules, no display.

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <utility>

#include "app/ColumnWidths.h"
#include "app/FormGrowth.h"

namespace vigilo::test {
namespace {

// Checks the arithmetic that sizes forms and table columns, with plain numbers and no window. A
// font's pixel size becomes a growth factor, the factor scales designed lengths, and each length
// is then raised to what its texts need and held within the screen. The column tests cover the
// opposite case, where widths must shrink to a given room. Most tests walk a table of cases and
// print the case's label or input on failure, so a new rule usually needs just a new row.
TEST(FontGrowth, OneAtTheDesignedFontAndBelowItGrowingWithLargerFonts) {
    // The factor is the pixel size over the designed 12, with 1.0 as its floor: 18 / 12 = 1.5,
    // while 8 and 0 both stay at 1.0.
    const std::pair<int, double> cases[] = {
        {12, 1.0},        // 9 pt at 96 dpi
        {8, 1.0},         // smaller fonts never shrink a form
        {0, 1.0},         // no size known
        {16, 16.0 / 12},  // 12 pt at 96 dpi
        {18, 1.5},        // 9 pt at 144 dpi
        {24, 2.0},
    };
    for (const auto& [pixels, growth] : cases)
        EXPECT_DOUBLE_EQ(FontGrowth(pixels), growth) << pixels;
}

// The larger of the grown and the needed length wins, then the room caps it, but the cap does not
// go below the design: 856 * 1.5 = 1284 in a room of 800 gives 856. A room of 0 means no cap.
TEST(GrownLength, DesignedGrownOrNeededWithinTheScreen) {
    struct Case {
        const char* why;
        int designed;
        double growth;
        int needed;
        int room;
        int length;
    };
    const Case cases[] = {
        {"designed font, texts fit", 856, 1.0, 700, 1920, 856},
        {"designed font, a text needs more", 360, 1.0, 371, 1920, 371},
        {"12 pt: grown with the font", 856, 16.0 / 12, 900, 1920, 1141},
        {"12 pt: a text needs more than the growth", 360, 16.0 / 12, 500, 1920, 500},
        {"grown past the screen: the screen's room", 856, 2.0, 900, 1024, 1024},
        {"needed past the screen: the screen's room", 360, 1.0, 2000, 1024, 1024},
        {"a screen smaller than the design: the design", 856, 1.5, 900, 800, 856},
        {"no screen known: no limit", 527, 2.0, 0, 0, 1054},
        {"rounded to the nearest pixel", 241, 16.0 / 12, 0, 1080, 321},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GrownLength(c.designed, c.growth, c.needed, c.room), c.length) << c.why;
}

TEST(GrownSize, EachSideOnItsOwn) {
    // The width keeps its design of 856 though only 700 is needed, while the height rises from 527
    // to the needed 600.
    EXPECT_EQ(GrownSize({856, 527}, 1.0, {700, 600}, {1920, 1080}), QSize(856, 600));
    // The needed 1400 is cut to the screen's 1280; the height is 527 * 1.5 = 790.5, rounded up to
    // 791.
    EXPECT_EQ(GrownSize({856, 527}, 1.5, {1400, 500}, {1280, 1024}), QSize(1280, 791));
}

TEST(Grown, DesignedLengthsScaleAndRound) {
    EXPECT_EQ(Grown(233, 1.0), 233);
    EXPECT_EQ(Grown(233, 16.0 / 12), 311);
    EXPECT_EQ(Grown(145, 1.5), 218);  // 217.5 rounds up
    EXPECT_EQ(Grown(25, 2.0), 50);
}

// The topic table's columns as designed: ID, title, forum, replies, last
// query, expected, session; the title gives way.
constexpr int kTitle = 1;

// The giving column shrinks to its least width before the others lose anything; they then share
// the remaining shortfall in proportion to their spare, the wanted width less the least.
// Fractional cuts round up from the left and the last column takes what remains. In the
// widened-column case 183 pixels remain over spares of 10 and 349: the first share, 5.1, becomes
// 6, leaving 177.
TEST(FitColumnsToRoom, TheTitleGivesWayFirstThenTheOthersByTheirSpare) {
    struct Case {
        const char* why;
        QVector<ColumnWish> wishes;
        int room;
        int giving;
        QVector<int> widths;
    };
    // Each pair is the wanted width, then the least. The sixth column wants 80 but needs 90, so it
    // counts as 90 and has no spare; the row thus wants 1000 in all and needs at least 566.
    const QVector<ColumnWish> designed = {{70, 62},  {200, 113}, {200, 51}, {70, 55},
                                          {120, 95}, {80, 90},   {250, 100}};
    const Case cases[] = {
        {"room for all: the title takes the rest",
         designed,
         1100,
         kTitle,
         {70, 300, 200, 70, 120, 90, 250}},
        {"exactly room for all", designed, 1000, kTitle, {70, 200, 200, 70, 120, 90, 250}},
        {"a little short: only the title shrinks",
         designed,
         950,
         kTitle,
         {70, 150, 200, 70, 120, 90, 250}},
        {"the title at its caption: the others give by their spare",
         designed,
         846,
         kTitle,
         // 67 pixels from a spare of 8 + 149 + 15 + 25 + 0 + 150 = 347
         {68, 113, 171, 67, 115, 90, 222}},
        {"every column at its least: the table scrolls",
         designed,
         400,
         kTitle,
         {62, 113, 51, 55, 95, 90, 100}},
        {"no giving column: what each wants", designed, 400, -1, {70, 200, 200, 70, 120, 90, 250}},
        {"a long title in a wide window keeps what it holds",
         {{70, 60}, {600, 113}, {200, 51}},
         900,
         kTitle,
         {70, 630, 200}},
        {"a long title in a narrow window is elided first",
         {{70, 60}, {600, 113}, {400, 51}, {40, 30}},
         700,
         kTitle,
         {70, 190, 400, 40}},
        {"a column the user widened gives by its spare",
         {{70, 60}, {200, 113}, {400, 51}},
         400,
         kTitle,
         {64, 113, 223}},
    };
    for (const Case& c : cases) {
        const QVector<int> widths = FitColumnsToRoom(c.wishes, c.room, c.giving);
        EXPECT_EQ(widths, c.widths) << c.why;
        // Stops the test on a size mismatch, since the loop below indexes the wishes by the
        // position in the widths.
        ASSERT_EQ(widths.size(), c.wishes.size()) << c.why;
        for (int i = 0; i < widths.size(); ++i)
            EXPECT_GE(widths[i], c.wishes[i].least) << c.why << ", column " << i;
        // Tells a room that can be filled from one that cannot: the designed columns need 566, so
        // the room of 400 skips the exact-fill check.
        const int least =
            std::accumulate(c.wishes.begin(), c.wishes.end(), 0,
                            [](int sum, const ColumnWish& w) { return sum + w.least; });
        // Whenever the least widths fit, the columns fill the room exactly:
        // no scroll bar, no gap.
        if (c.giving >= 0 && least <= c.room) {
            EXPECT_EQ(std::accumulate(widths.begin(), widths.end(), 0), c.room) << c.why;
        }
    }
}

TEST(FitColumnsToRoom, RoundingNeverLeavesAPixelOver) {
    // Three columns with equal spare share shortfalls that do not divide.
    for (int room = 150; room <= 300; ++room) {
        // The giving column already stands at its least, so the other three bear the whole
        // shortfall. Rooms under 200, the sum of the least widths, leave the total at 200.
        const QVector<ColumnWish> wishes = {{100, 50}, {50, 50}, {100, 50}, {100, 50}};
        const QVector<int> widths = FitColumnsToRoom(wishes, room, 1);
        EXPECT_EQ(std::accumulate(widths.begin(), widths.end(), 0), std::max(room, 200)) << room;
        for (int i = 0; i < widths.size(); ++i)
            EXPECT_GE(widths[i], 50) << room << ", column " << i;
        // Equal spare, equal cuts within a pixel.
        const auto [low, high] = std::minmax({widths[0], widths[2], widths[3]});
        // At a room of 300 the shortfall of 50 splits into 17, 17 and 16, so widths may differ by
        // one pixel.
        EXPECT_LE(high - low, 1) << room;
    }
}

}  // namespace
}  // namespace vigilo::test
