// Which screen's geometry the notices' slot grid is laid out on, for each
// value of the preference, over a table of desktops given as names and
// rectangles.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "notices/NoticeScreen.h"

namespace vigilo::test {
namespace {

const QRect kLeft(0, 0, 1920, 1080);
const QRect kRight(1920, 0, 1280, 1024);
const QRect kBelow(0, 1080, 1024, 768);

// The primary on the right, as a laptop's panel beside a larger monitor.
const std::vector<ScreenPlace> kTwoScreens = {{"HDMI-1", kLeft, false}, {"eDP-1", kRight, true}};
const std::vector<ScreenPlace> kThreeScreens = {
    {"HDMI-1", kLeft, true}, {"eDP-1", kRight, false}, {"DP-2", kBelow, false}};

struct ScreenCase {
    const char* name;
    std::vector<ScreenPlace> screens;
    std::string choice;
    QPoint pointer;
    QRect expected;
};

class NoticeScreenChoice : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(NoticeScreenChoice, GivesThisGeometry) {
    const ScreenCase& c = GetParam();
    EXPECT_EQ(ChooseNoticeScreen(c.choice, c.screens, c.pointer), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, NoticeScreenChoice,
    ::testing::Values(
        ScreenCase{"PrimaryIsTheMarkedOneNotTheFirst", kTwoScreens, "primary", {10, 10}, kRight},
        ScreenCase{"PointerOnTheLeft", kTwoScreens, "pointer", {100, 500}, kLeft},
        ScreenCase{"PointerOnThePrimary", kTwoScreens, "pointer", {2000, 10}, kRight},
        // The screens' edges: a rectangle's right and bottom pixels are its last.
        ScreenCase{"PointerOnTheLastColumnOfTheLeft", kTwoScreens, "pointer", {1919, 0}, kLeft},
        ScreenCase{"PointerOnTheFirstColumnOfTheRight", kTwoScreens, "pointer", {1920, 0}, kRight},
        ScreenCase{"PointerOnTheScreenBelow", kThreeScreens, "pointer", {1023, 1847}, kBelow},
        // Below the shorter right screen lies no screen at all.
        ScreenCase{
            "PointerOffEveryScreenIsThePrimary", kTwoScreens, "pointer", {2000, 1050}, kRight},
        ScreenCase{"ByName", kTwoScreens, "HDMI-1", {2000, 10}, kLeft},
        ScreenCase{"ByNameNotByPointer", kThreeScreens, "DP-2", {2000, 10}, kBelow},
        ScreenCase{"NamesAreExact", kTwoScreens, "hdmi-1", {100, 500}, kRight},
        ScreenCase{"AGoneScreenIsThePrimary", kTwoScreens, "DP-2", {100, 500}, kRight},
        ScreenCase{"AGoneScreenIsThePrimaryOfThree", kThreeScreens, "DP-9", {2000, 10}, kLeft},
        // A screen named like a choice is not chosen by its name.
        ScreenCase{"TheWordsWinOverNames",
                   {{"pointer", kLeft, false}, {"primary", kRight, true}},
                   "pointer",
                   {2000, 10},
                   kRight},
        ScreenCase{"NoPrimaryMarkedIsTheFirst",
                   {{"A", kLeft, false}, {"B", kRight, false}},
                   "gone",
                   {0, 0},
                   kLeft},
        ScreenCase{"NoScreenIsNothing", {}, "pointer", {0, 0}, QRect()}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vigilo::test
