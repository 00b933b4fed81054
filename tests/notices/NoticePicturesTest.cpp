/*
 * Checks the pictures painted behind notices by sampling single pixels with tolerances, so small
 * changes in the artwork pass while a wrong colour, gradient, frame or shadow fails. Three
 * parameterised cases share one set of probes and differ in the kind and in a predicate for its
 * colour. A separate test covers kinds outside 0 to 2, which must come out grey.
 */
#include "NoticePictures.h"

#include <functional>

#include <gtest/gtest.h>
#include <QColor>

namespace vigilo {
namespace {

// The plain sum of the channels, from 0 for black to 765 for white; the lightness thresholds below
// are on this scale.
int lightness(const QImage& image, int x, int y) {
    const QColor c = image.pixelColor(x, y);
    return c.red() + c.green() + c.blue();
}

struct KindCase {
    int kind;
    const char* colour;
    std::function<bool(QColor)> hasColour;
};

class NoticePictureKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(NoticePictureKind, PanelFadesFromNearlyWhiteToTheColourWithAFrameAndShadow) {
    const KindCase& c = GetParam();
    const QImage image = NoticePictures::background(c.kind);
    ASSERT_EQ(image.size(), QSize(260, 148));
    ASSERT_TRUE(image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_RGB888);

    // The panel is inset by 10 in a 260 x 148 image, so its frame lies on columns 10 and 249 and
    // rows 10 and 137. Rows 15 and 134 are just inside it.
    const QColor top = image.pixelColor(130, 15);
    EXPECT_GE(top.red(), 225);
    EXPECT_GE(top.green(), 225);
    EXPECT_GE(top.blue(), 225);
    EXPECT_TRUE(c.hasColour(image.pixelColor(130, 134))) << c.colour << " at the bottom";
    // Frame on all four sides, at the inset.
    for (QPoint frame : {QPoint(10, 74), QPoint(249, 74), QPoint(130, 10), QPoint(130, 137)})
        EXPECT_TRUE(c.hasColour(image.pixelColor(frame))) << frame.x() << "," << frame.y();

    // The gradient darkens steadily down the panel.
    int previous = lightness(image, 130, 15);
    for (int y = 25; y <= 125; y += 10) {
        const int now = lightness(image, 130, y);
        EXPECT_LE(now, previous) << "y " << y;
        previous = now;
    }
    EXPECT_GT(lightness(image, 130, 15) - lightness(image, 130, 134), 120);

    // Outside the panel: a neutral face, shaded under the panel.
    const QColor face = image.pixelColor(4, 74);
    EXPECT_LE(std::abs(face.red() - face.blue()), 8);
    EXPECT_GE(face.red(), 200);
    // The shadow falls down and to the right: row 140 is below the panel and row 4 above it,
    // column 252 is right of it and column 4 left.
    EXPECT_LT(lightness(image, 130, 140), lightness(image, 130, 4) - 30);
    EXPECT_LT(lightness(image, 252, 74), lightness(image, 4, 74) - 9);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, NoticePictureKind,
    ::testing::Values(
        KindCase{0, "blue",
                 [](QColor c) { return c.blue() > c.red() + 60 && c.blue() > c.green() + 30; }},
        KindCase{1, "yellow",
                 [](QColor c) {
                     // Red and green must also lie close together: 255, 180, 50 meets the first
                     // two conditions but is 75 apart, too orange to pass.
                     return c.red() > c.blue() + 80 && c.green() > c.blue() + 60 &&
                            std::abs(c.red() - c.green()) < 70;
                 }},
        KindCase{2, "red",
                 [](QColor c) { return c.red() > c.green() + 80 && c.red() > c.blue() + 80; }}),
    [](const auto& info) { return std::string(info.param.colour); });

TEST(NoticePictures, KindsDifferAndAnUnknownKindIsGrey) {
    EXPECT_NE(NoticePictures::background(0), NoticePictures::background(1));
    EXPECT_NE(NoticePictures::background(1), NoticePictures::background(2));
    EXPECT_NE(NoticePictures::background(0), NoticePictures::background(2));
    for (int kind : {-1, 3, 255}) {
        const QColor bottom = NoticePictures::background(kind).pixelColor(130, 134);
        EXPECT_LE(std::abs(bottom.red() - bottom.blue()), 20) << kind;
        EXPECT_LE(std::abs(bottom.green() - bottom.blue()), 20) << kind;
    }
}

}  // namespace
}  // namespace vigilo
