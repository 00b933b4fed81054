#include "notices/NoticeSlide.h"

#include <map>
#include <vector>

#include <gtest/gtest.h>

namespace vigilo::test {
namespace {

struct SlideCase {
    const char* name;
    int homeTop;
    int height;
    std::map<int, int> topAfterTick;  // tick number from 1 -> top edge after it
    int closingTick;
};

class NoticeSlideRun : public ::testing::TestWithParam<SlideCase> {};

// Runs the ticks as the window does: the top edge moves only when told to.
TEST_P(NoticeSlideRun, RisesRestsAndClosesOnTime) {
    const SlideCase& c = GetParam();
    int clock = c.homeTop;
    int lift = 0;
    int top = c.homeTop;
    int closedAt = 0;
    for (int tick = 1; tick <= c.closingTick + 5 && closedAt == 0; ++tick) {
        const NoticeSlide::Step step = NoticeSlide::Tick(clock, lift, top, c.homeTop, c.height);
        if (step.moved) top = step.top;
        if (step.close) closedAt = tick;
        if (auto it = c.topAfterTick.find(tick); it != c.topAfterTick.end()) {
            EXPECT_EQ(top, it->second) << "tick " << tick;
        }
    }
    EXPECT_EQ(closedAt, c.closingTick);
}

INSTANTIATE_TEST_SUITE_P(
    Slides, NoticeSlideRun,
    ::testing::Values(
        SlideCase{"From768",
                  768,
                  148,
                  {{1, 758}, {2, 743}, {3, 728}, {12, 593}, {13, 578}, {14, 578}, {514, 578}},
                  515},
        SlideCase{"From1024", 1024, 148, {{1, 1014}, {13, 834}, {200, 834}}, 515},
        SlideCase{"FromZero", 0, 148, {{1, -10}, {2, -25}, {13, -190}, {100, -190}}, 515},
        // A shorter window rests lower and lives a little shorter.
        SlideCase{"Height100", 768, 100, {{8, 653}, {9, 638}, {10, 638}, {509, 638}}, 510}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NoticeSlide, ClockRunsDownTenAndLiftGrowsFiveOnlyWhileMoving) {
    int clock = 768;
    int lift = 0;
    NoticeSlide::Step moving = NoticeSlide::Tick(clock, lift, 768, 768, 148);
    EXPECT_TRUE(moving.moved);
    EXPECT_EQ(clock, 758);
    EXPECT_EQ(lift, 5);
    // At rest: the clock still runs, the lift stays.
    NoticeSlide::Step resting = NoticeSlide::Tick(clock, lift, 578, 768, 148);
    EXPECT_FALSE(resting.moved);
    EXPECT_FALSE(resting.close);
    EXPECT_EQ(clock, 748);
    EXPECT_EQ(lift, 5);
}

}  // namespace
}  // namespace vigilo::test
