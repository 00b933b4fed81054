// The real program under a private X server with a larger font: Qt's own
// scaling off and 128 dpi for fonts, so that the default 9-point font is
// drawn 16 pixels high, as 12 points are at 96 dpi, and only the font grows,
// as with a desktop's font setting.

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/DataFileImages.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/ProgramUnderX.h"
#include "tests/support/QtApp.h"
#include "tests/support/TempDir.h"
#include "tests/support/XServer.h"

namespace vigilo::test {
namespace {

// The share of a screenshot's area that is not black: what a window has
// painted, since the bare server's root is black.
double PaintedShare(const QImage& shot, const XServer::WindowGeometry& g) {
    const QRect area = QRect(g.left, g.top, g.width, g.height).intersected(shot.rect());
    if (area.isEmpty()) return 0;
    int painted = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            painted += shot.pixel(x, y) != qRgb(0, 0, 0);
    return static_cast<double>(painted) / (area.width() * area.height());
}

// Where text is drawn in rows `top` to `bottom` of a window (from its own
// top): the first and last columns with a dark pixel, -1 when none.
struct Ink {
    int left = -1;
    int right = -1;
};
Ink InkOfRows(const QImage& shot, const XServer::WindowGeometry& g, int top, int bottom) {
    Ink ink;
    for (int y = g.top + top; y <= g.top + bottom && y < shot.height(); ++y)
        for (int x = g.left; x < g.left + g.width && x < shot.width(); ++x) {
            if (qGray(shot.pixel(x, y)) >= 100) continue;
            ink.left = ink.left < 0 ? x : std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
        }
    return ink;
}

class LargerFontEndToEnd : public ::testing::Test {
protected:
    void StartVigilo() {
        UnderX how;
        how.argv = {VIGILO_BINARY};
        how.runtimeDir = runtime_.path();
        how.directory = data_.path();
        how.outputFile = runtime_.file("vigilo.log");
        how.ownHomes = true;
        how.environment = {{"QT_ENABLE_HIGHDPI_SCALING", "0"}, {"QT_FONT_DPI", "128"}};
        vigilo_ = StartUnderX(x_, how);
    }
    std::string Log() const { return ReadFile(runtime_.file("vigilo.log")).value_or(""); }
    QImage Screenshot(const std::string& name) const {
        const std::string path = runtime_.file(name);
        x_.Run({"import", "-window", "root", path});
        return QImage(QString::fromStdString(path));
    }

    // A screen with room for the grown window.
    XServer x_{1600, 1000};
    TempDir runtime_;
    TempDir data_;
    std::unique_ptr<ChildProcess> vigilo_;
};

TEST_F(LargerFontEndToEnd, TheWindowAndTheTopicDialogGrowWithA12PointFont) {
    LocalHttpServer checker;
    checker.setHandler("/forums/post_test.php", [](const LocalHttpServer::Request&) {
        return LocalHttpServer::Reply{200, "10"};
    });
    SetupBytes setup;
    setup.checkerUrl = checker.url("/forums/post_test.php");
    setup.forumUrl = "http://127.0.0.1:8787/forums/index.php";  // the default
    WriteFile(data_.file("setup.dat"), SetupFileBytes(setup));
    // A title longer than the window is wide.
    WriteFile(data_.file("posts.dat"), Record(std::string(120, '\xC6'), 3, 101, 10, 10));
    StartVigilo();
    const std::string window =
        WaitForWindow(x_, "Vigilo v.0.4", std::chrono::seconds(60), vigilo_.get());
    ASSERT_FALSE(window.empty()) << Log();

    // Designed for 856 x 527 at 12 pixels; the font is a third larger.
    const auto frame = x_.GeometryOf(window);
    ASSERT_TRUE(frame.has_value());
    EXPECT_GE(frame->width, 1141);
    EXPECT_GE(frame->height, 703);
    EXPECT_LE(frame->left + frame->width, 1600);
    EXPECT_LE(frame->top + frame->height, 1000);
    const QImage shot = Screenshot("window.png");
    ASSERT_FALSE(shot.isNull());
    EXPECT_GT(PaintedShare(shot, *frame), 0.99);

    // Insert in the topic table opens the topic dialog.
    x_.Run({"xdotool", "windowfocus", "--sync", window});
    x_.Run({"xdotool", "key", "Insert"});
    const std::string dialog =
        WaitForWindow(x_, "Введите ид поста", std::chrono::seconds(30), vigilo_.get());
    ASSERT_FALSE(dialog.empty()) << Log();
    const auto box = x_.GeometryOf(dialog);
    ASSERT_TRUE(box.has_value());
    // Its longest label whole, measured in the same font at 16 pixels, with
    // the dialog's margins of 8 on either side.
    EnsureQtApp<QGuiApplication>();
    QFont font;
    font.setPixelSize(16);
    const int label = QFontMetrics(font).horizontalAdvance(
        QStringLiteral("Введите номер поста (содержимое get-переменной)"));
    EXPECT_GE(box->width, label + 16) << "label " << label;
    EXPECT_GT(box->height, 165);
    // On the screen: the label's line, from its first dark pixel to its
    // last, is as wide as its text less the glyphs' side bearings (a line
    // cut short loses a whole ")", 6 pixels), and ends inside the dialog's
    // margin.
    const QImage withDialog = Screenshot("dialog.png");
    ASSERT_FALSE(withDialog.isNull());
    const Ink line = InkOfRows(withDialog, *box, 0, QFontMetrics(font).height() + 4);
    ASSERT_GE(line.left, 0) << "no text at the dialog's top";
    EXPECT_GT(line.right - line.left + 1, label - 6) << line.left << ".." << line.right;
    EXPECT_LE(line.right, box->left + box->width - 8) << line.left << ".." << line.right;

    x_.Run({"xdotool", "key", "Escape"});
    ASSERT_TRUE(WaitFor([&] { return x_.WindowsNamed("Введите ид поста", true).empty(); },
                        std::chrono::seconds(10)));
    Terminate(*vigilo_, Log());
}

}  // namespace
}  // namespace vigilo::test
