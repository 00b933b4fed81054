// Every widget of the main window that sets a colour of its own takes it
// from the palette: under a light and a dark palette, and when the palette
// changes while the window is open, its text keeps WCAG AA contrast.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTreeWidget>
#include <functional>
#include <vector>

#include "app/AppPictures.h"
#include "app/PostRowText.h"
#include "tests/app/AppFixture.h"
#include "tests/support/Contrast.h"
#include "tests/support/QtApp.h"
#include "tests/support/Widgets.h"

namespace vigilo::test {
namespace {

// A palette of KDE's Breeze schemes. The disabled group is the scheme's own:
// dimmed text on another background.
struct Scheme {
    const char* name;
    QColor window, windowText, base, text, button, highlight, highlightedText;
    QColor disabledText, disabledBase;

    QPalette palette() const {
        QPalette p(windowText, button, button.lighter(130), button.darker(130), button.darker(115),
                   text, Qt::white, base, window);
        p.setColor(QPalette::Highlight, highlight);
        p.setColor(QPalette::HighlightedText, highlightedText);
        p.setColor(QPalette::Disabled, QPalette::Text, disabledText);
        p.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
        p.setColor(QPalette::Disabled, QPalette::Base, disabledBase);
        // Inactive: a selection that fades when the window loses the focus.
        p.setColor(QPalette::Inactive, QPalette::Highlight, window);
        p.setColor(QPalette::Inactive, QPalette::HighlightedText, windowText.darker(150));
        return p;
    }
};

const Scheme kLight{"Breeze",        {239, 240, 241}, {35, 38, 41},   {255, 255, 255},
                    {35, 38, 41},    {252, 252, 252}, {61, 174, 233}, {255, 255, 255},
                    {160, 164, 168}, {239, 240, 241}};
const Scheme kDark{"BreezeDark", {32, 35, 38},   {252, 252, 252}, {20, 22, 24},    {252, 252, 252},
                   {41, 44, 48}, {61, 174, 233}, {252, 252, 252}, {101, 104, 106}, {32, 35, 38}};

// One colour pair a widget sets: its text on its background, in one group,
// each taken from a role of the palette's active group.
struct ColourPair {
    const char* widget;
    QPalette::ColorGroup group;
    QPalette::ColorRole text;
    QPalette::ColorRole background;
    bool plainText;  // the palette's own text on its own background: AA readable
};

const ColourPair kPairs[] = {
    // The countdown field is disabled, yet shows the enabled field's colours.
    {"Edit1", QPalette::Disabled, QPalette::Text, QPalette::Base, true},
    // The topic table's selection stays as it is when the window has no
    // focus; its colours are the scheme's own selection (Breeze's white on
    // blue is not AA, which is the scheme's choice).
    {"ListView1", QPalette::Inactive, QPalette::HighlightedText, QPalette::Highlight, false},
};

class PaletteTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        original_ = QApplication::palette();
    }
    void TearDown() override {
        QApplication::setPalette(original_);
        AppFixture::TearDown();
    }

    void ExpectReadable(const Scheme& scheme) {
        SCOPED_TRACE(scheme.name);
        const QPalette palette = scheme.palette();
        for (const ColourPair& pair : kPairs) {
            SCOPED_TRACE(pair.widget);
            const QPalette shown = Child<QWidget>(*window_, pair.widget)->palette();
            const QColor text = shown.color(pair.group, pair.text);
            const QColor background = shown.color(pair.group, pair.background);
            // Colours of the palette, never fixed ones.
            EXPECT_EQ(text, palette.color(QPalette::Active, pair.text));
            EXPECT_EQ(background, palette.color(QPalette::Active, pair.background));
            if (pair.plainText) {
                EXPECT_GE(ContrastRatio(text, background), 4.5);
            }
        }
        // As painted: the countdown field's text on its background.
        const TextColours painted = ColoursOfText(Edit1()->grab().toImage());
        ASSERT_GT(painted.textPixels, 20) << "no text painted";
        EXPECT_EQ(painted.background, scheme.base) << painted.background.name().toStdString();
        EXPECT_GE(ContrastRatio(painted.text, painted.background), 4.5)
            << painted.text.name().toStdString() << " on "
            << painted.background.name().toStdString();
    }

    QPalette original_;
};

TEST_F(PaletteTest, ColoursFollowTheApplicationsPaletteLightAndDark) {
    QApplication::setPalette(kLight.palette());
    StartWindow();
    ASSERT_TRUE(window_->started());
    ExpectReadable(kLight);
    // The desktop switches its scheme while the window is open, and back.
    for (const Scheme* scheme : {&kDark, &kLight, &kDark}) {
        QApplication::setPalette(scheme->palette());
        QCoreApplication::processEvents();
        ExpectReadable(*scheme);
    }
}

TEST_F(PaletteTest, AWindowMadeUnderADarkPaletteIsDarkFromTheStart) {
    QApplication::setPalette(kDark.palette());
    StartWindow();
    ASSERT_TRUE(window_->started());
    ExpectReadable(kDark);
}

// A muted row, under a light and a dark palette: its italic title is the
// palette's own text, AA readable, and the bar across its image stands out
// from the row's background.
TEST_F(PaletteTest, AMutedRowIsReadableLightAndDark) {
    WriteSetup(Setup());
    WritePosts({{kNotebook, 16, 1345, 75, 75, "", 45365.5, 0, 0}});
    SetTopic(1345, {kNotebook, "75"});
    WriteFile(Path("vigilo.ini"), "[notices]\nmuted=1345/16\n");
    QApplication::setPalette(kLight.palette());
    StartWindow();
    ASSERT_TRUE(window_->started());
    QTreeWidgetItem* row = ListView1()->topLevelItem(0);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->font(kColumnName).italic());
    ListView1()->clearSelection();
    ListView1()->setCurrentItem(nullptr);
    for (const Scheme* scheme : {&kLight, &kDark}) {
        SCOPED_TRACE(scheme->name);
        QApplication::setPalette(scheme->palette());
        QCoreApplication::processEvents();
        QWidget* viewport = ListView1()->viewport();
        const QModelIndex title = ListView1()->model()->index(0, kColumnName);
        const TextColours painted =
            ColoursOfText(viewport->grab(ListView1()->visualRect(title)).toImage());
        ASSERT_GT(painted.textPixels, 20) << "no title painted";
        EXPECT_EQ(painted.background, scheme->base) << painted.background.name().toStdString();
        EXPECT_GE(ContrastRatio(painted.text, painted.background), 4.5)
            << painted.text.name().toStdString();

        const QImage image =
            viewport->grab(ListView1()->visualRect(ListView1()->model()->index(0, kColumnId)))
                .toImage();
        int standingOut = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                standingOut += ContrastRatio(image.pixelColor(x, y), scheme->base) >= 7.0;
        // The bar's white edge on the dark row, its ink on the light one:
        // pixels the bar changed that stand out from the row, a line's worth.
        const QImage plain = AppPictures::rowImage(0, AppPictures::kListImageSize);
        const QImage muted = AppPictures::mutedRowImage(0, AppPictures::kListImageSize);
        int barOut = 0;
        for (int y = 0; y < muted.height(); ++y)
            for (int x = 0; x < muted.width(); ++x) {
                const QColor pixel = muted.pixelColor(x, y);
                if (pixel.alpha() < 255 || pixel == plain.pixelColor(x, y)) continue;
                barOut += ContrastRatio(pixel, scheme->base) >= 4.5;
            }
        EXPECT_GE(barOut, AppPictures::kListImageSize) << "the bar does not stand out";
        EXPECT_GT(standingOut, barOut) << "image and number as painted";
    }
}

}  // namespace
}  // namespace vigilo::test
