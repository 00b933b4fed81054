/*
 * Samples pixels of the drawn notice backgrounds and checks them by margins between colour
 * channels, not against stored images. One test runs for each known kind and looks at the
 * gradient, the frame, the opacity and the shadow; a second compares the kinds with one another
 * and with unknown ones. The opacity check takes panelRegion() as its map of the panel, and the
 * last test pins that region down pixel by pixel, so a wrong region can make both fail. The
 * coordinates assume a 260 by 148 image with the panel 10 pixels in from each side.
 */
#include "notices/NoticePictures.h"

#include <functional>

#include <gtest/gtest.h>
#include <QColor>
#include <QRegion>

namespace vigilo::test {
namespace {

// A plain sum of the channels, from 0 to 765, not a perceived brightness; good enough to compare
// rows of one picture.
int lightness(const QImage& image, int x, int y) {
    const QColor c = image.pixelColor(x, y);
    return c.red() + c.green() + c.blue();
}

// The colour is given as a predicate, so a shade may be retuned without touching the test as long
// as its margins hold. The word for it also names the test instance.
struct KindCase {
    int kind;
    const char* colour;
    std::function<bool(QColor)> hasColour;
};

class NoticePictureKind : public ::testing::TestWithParam<KindCase> {};

// The sizes and points below go together: the panel covers columns 10 to 249 and rows 10 to 137,
// and x 130 runs down its middle, far from the rounded corners.
TEST_P(NoticePictureKind, PanelFadesFromNearlyWhiteToTheColourWithAFrameAndShadow) {
    const KindCase& c = GetParam();
    const QImage image = NoticePictures::background(c.kind);
    // Asserted first, since the fixed sample points mean nothing in a picture of another size.
    ASSERT_EQ(image.size(), QSize(260, 148));
    ASSERT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);

    const QColor top = image.pixelColor(130, 15);
    EXPECT_GE(top.red(), 225);
    EXPECT_GE(top.green(), 225);
    EXPECT_GE(top.blue(), 225);
    // Row 134 lies three above the frame's bottom row, 137, so this reads the end of the gradient
    // and not the frame.
    EXPECT_TRUE(c.hasColour(image.pixelColor(130, 134))) << c.colour << " at the bottom";
    // Frame on all four sides, at the inset.
    for (QPoint frame : {QPoint(10, 74), QPoint(249, 74), QPoint(130, 10), QPoint(130, 137)})
        EXPECT_TRUE(c.hasColour(image.pixelColor(frame))) << frame.x() << "," << frame.y();

    // The gradient darkens steadily down the panel.
    int previous = lightness(image, 130, 15);
    // Equal neighbours are allowed, as rounding may give two samples the same value; the total
    // fall checked after the loop is what rules out a flat panel.
    for (int y = 25; y <= 125; y += 10) {
        const int now = lightness(image, 130, y);
        EXPECT_LE(now, previous) << "y " << y;
        previous = now;
    }
    EXPECT_GT(lightness(image, 130, 15) - lightness(image, 130, 134), 120);

    // The panel is opaque; around it only the shadow, a translucent black
    // strongest under the panel; the rest lets the desktop through.
    const QRegion panel = NoticePictures::panelRegion();
    // (Its outermost pixels are antialiased: they are checked two pixels in.)
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // A pixel counts as deep inside when the points two away on all four sides are in the
            // region. On row 74, x 11 is skipped because 9 is outside, and x 12 is checked because
            // 10 is inside.
            const bool deepInside =
                panel.contains(QPoint(x - 2, y)) && panel.contains(QPoint(x + 2, y)) &&
                panel.contains(QPoint(x, y - 2)) && panel.contains(QPoint(x, y + 2));
            if (deepInside) {
                // An assertion, so a wrong picture stops at its first bad pixel and does not
                // report thousands.
                ASSERT_EQ(image.pixelColor(x, y).alpha(), 255)
                    << "in the panel at " << x << "," << y;
            }
        }
    for (QPoint clear : {QPoint(0, 0), QPoint(259, 0), QPoint(0, 147), QPoint(259, 147),
                         QPoint(130, 0), QPoint(0, 74)})
        EXPECT_EQ(image.pixelColor(clear).alpha(), 0) << clear.x() << "," << clear.y();
    // Two rows below the panel's last row, 137. Row 8, compared further down, is two above its
    // first row, so at equal distances a difference can only come from the shadow's downward
    // shift.
    const QColor under = image.pixelColor(130, 139);
    EXPECT_GT(under.alpha(), 30);
    EXPECT_LT(under.alpha(), 255);
    EXPECT_LT(under.red() + under.green() + under.blue(), 30);
    EXPECT_GT(under.alpha(), image.pixelColor(130, 8).alpha()) << "the light falls from above";
    // The shadow also has to thin out with distance from the panel.
    EXPECT_GT(image.pixelColor(130, 142).alpha(), image.pixelColor(130, 146).alpha());
}

// The predicates exclude one another, so two swapped pictures cannot pass. Blue needs blue well
// above red, the other two need the reverse; yellow wants red and green within 70 of each other,
// red wants them more than 80 apart.
INSTANTIATE_TEST_SUITE_P(
    Kinds, NoticePictureKind,
    ::testing::Values(
        KindCase{0, "blue",
                 [](QColor c) { return c.blue() > c.red() + 60 && c.blue() > c.green() + 30; }},
        KindCase{1, "yellow",
                 [](QColor c) {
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
    // One value below the known kinds, the first above them and one far off, so that neither end
    // of the range is read past.
    for (int kind : {-1, 3, 255}) {
        const QColor bottom = NoticePictures::background(kind).pixelColor(130, 134);
        // Channels within 20 of one another make a grey, whatever its brightness.
        EXPECT_LE(std::abs(bottom.red() - bottom.blue()), 20) << kind;
        EXPECT_LE(std::abs(bottom.green() - bottom.blue()), 20) << kind;
    }
}

TEST(NoticePictures, PanelRegionIsTheRoundedPanelAtPixelCentres) {
    const QRegion panel = NoticePictures::panelRegion();
    // Ten pixels in on each side of 260 by 148; the last column is 249 and the last row 137.
    EXPECT_EQ(panel.boundingRect(), QRect(10, 10, 240, 128));
    struct Case {
        QPoint pixel;
        bool inside;
    };
    // Radius 9 around (19, 19) and its mirror images at the other corners.
    for (const Case& c : {Case{{10, 10}, false},   Case{{12, 12}, false},   Case{{13, 13}, true},
                          Case{{9, 74}, false},    Case{{10, 74}, true},    Case{{249, 74}, true},
                          Case{{250, 74}, false},  Case{{130, 9}, false},   Case{{130, 10}, true},
                          Case{{130, 137}, true},  Case{{130, 138}, false}, Case{{247, 12}, false},
                          Case{{246, 13}, true},   Case{{12, 135}, false},  Case{{13, 134}, true},
                          Case{{247, 135}, false}, Case{{246, 134}, true},  Case{{15, 10}, false},
                          Case{{16, 10}, true},    Case{{243, 10}, true},   Case{{244, 10}, false},
                          Case{{10, 15}, false},   Case{{10, 16}, true}}) {
        // The test is on a pixel's centre. For (16, 10) the centre (16.5, 10.5) lies 2.5 and 8.5
        // from (19, 19): 6.25 + 72.25 = 78.5, under 81, so inside. For (15, 10) it is 12.25 +
        // 72.25 = 84.5, so outside.
        EXPECT_EQ(panel.contains(c.pixel), c.inside) << c.pixel.x() << "," << c.pixel.y();
    }
    // Symmetric left to right and top to bottom.
    for (int y = 0; y < 148; ++y)
        for (int x = 0; x < 260; ++x) {
            // Column 10 pairs with 249, and row 10 with 137 below. With both symmetries the few
            // corner pixels listed above speak for all four corners.
            ASSERT_EQ(panel.contains(QPoint(x, y)), panel.contains(QPoint(259 - x, y)))
                << x << "," << y;
            ASSERT_EQ(panel.contains(QPoint(x, y)), panel.contains(QPoint(x, 147 - y)))
                << x << "," << y;
        }
}

}  // namespace
}  // namespace vigilo::test
