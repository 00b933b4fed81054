// The window and the topic dialog at the designed font and at larger ones:
// every designed text whole, the designed sizes kept at the designed font.
// Run on a 1920 x 1080 screen of 96 dpi, of 144 dpi, and of 96 dpi scaled by
// half again (QT_SCALE_FACTOR).

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTreeWidget>
#include <string>

#include "app/PostRowText.h"
#include "app/postid_unit.h"
#include "tests/app/AppFixture.h"
#include "tests/support/QtApp.h"
#include "tests/support/Widgets.h"
#include "watch/SettingsGrid.h"

namespace vigilo::test {
namespace {

// The application's font at `points` while it lives; widgets made meanwhile
// take it.
class ApplicationFont {
public:
    explicit ApplicationFont(int points) : former_(QApplication::font()) {
        QFont font = former_;
        font.setPointSize(points);
        QApplication::setFont(font);
    }
    ~ApplicationFont() { QApplication::setFont(former_); }
    ApplicationFont(const ApplicationFont&) = delete;
    ApplicationFont& operator=(const ApplicationFont&) = delete;

    // Whether the font is the one the forms were laid out for (9 pt at 96 dpi).
    static bool Designed() { return QFontInfo(QApplication::font()).pixelSize() <= 12; }

private:
    QFont former_;
};

std::string FontName(const ::testing::TestParamInfo<int>& info) {
    return std::to_string(info.param) + "pt";
}

// A label shows its whole text: measured by its own font, within its width.
void ExpectWhole(const QLabel& label) {
    const QFontMetrics metrics(label.font());
    EXPECT_LE(metrics.horizontalAdvance(label.text()), label.contentsRect().width())
        << label.objectName().toStdString() << ": " << label.text().toStdString();
    EXPECT_LE(label.sizeHint().width(), label.width()) << label.objectName().toStdString();
}

class TopicDialogAtFont : public ::testing::TestWithParam<int> {
protected:
    QApplication& app = EnsureQtApp<QApplication>();
};

TEST_P(TopicDialogAtFont, EveryLabelWholeAndTheDesignedSizeAtTheDesignedFont) {
    ApplicationFont font(GetParam());
    TPostIdWnd dialog;
    dialog.show();
    QApplication::processEvents();
    for (const char* name : {"Label2", "Label3", "Label1"})
        ExpectWhole(*Child<QLabel>(dialog, name));
    const auto* ok = Child<QPushButton>(dialog, "Button1");
    EXPECT_LE(ok->sizeHint().width(), ok->width());
    if (ApplicationFont::Designed())
        EXPECT_EQ(dialog.size(), QSize(360, 165));
    else
        EXPECT_GT(dialog.width(), 360);
    // The longest label keeps some room beyond its text.
    const auto* longest = Child<QLabel>(dialog, "Label2");
    EXPECT_LT(QFontMetrics(longest->font()).horizontalAdvance(longest->text()),
              longest->contentsRect().width());
    dialog.close();
}

INSTANTIATE_TEST_SUITE_P(Fonts, TopicDialogAtFont, ::testing::Values(9, 12), FontName);

class MainWindowAtFont : public AppFixture, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        if (HasFatalFailure()) return;
        font_ = std::make_unique<ApplicationFont>(GetParam());
    }
    void TearDown() override {
        AppFixture::TearDown();
        font_.reset();
    }

    QTableView* Grid() const { return Child<QTableView>(*window_, "ValueListEditor1"); }

    // The table shows all its columns without a horizontal scroll bar, every
    // caption whole.
    void ExpectTableFits() {
        QTreeWidget* table = ListView1();
        int total = 0;
        for (int c = 0; c < kPostColumnCount; ++c) {
            EXPECT_LE(table->header()->sectionSizeHint(c), table->columnWidth(c))
                << "caption cut: " << kPostColumns[c].caption;
            total += table->columnWidth(c);
        }
        EXPECT_LE(total, table->viewport()->width());
        EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
    }

    std::unique_ptr<ApplicationFont> font_;
};

TEST_P(MainWindowAtFont, GridCaptionsKeysAndDefaultValuesWhole) {
    StartWindow();
    ASSERT_TRUE(window_->started());
    QTableView* grid = Grid();
    const QHeaderView& captions = *grid->horizontalHeader();
    for (int c : {SettingsGrid::KeyColumn, SettingsGrid::ValueColumn})
        EXPECT_LE(captions.sectionSizeHint(c), grid->columnWidth(c)) << "caption cut: " << c;
    // No setup.dat at the start: the grid holds the defaults, the checker's
    // and the forum's addresses the longest of them.
    for (int row = 0; row < SettingsGrid::RowCount; ++row) {
        EXPECT_EQ(window_->settingsGrid().value(row),
                  QString::fromUtf8(kSettingRows[row].defaultValue));
        for (int c : {SettingsGrid::KeyColumn, SettingsGrid::ValueColumn}) {
            const QModelIndex cell = grid->model()->index(row, c);
            EXPECT_LE(grid->sizeHintForIndex(cell).width(), grid->columnWidth(c))
                << "cut: " << cell.data().toString().toStdString();
        }
    }
    for (const char* name : {"BitBtn1", "BitBtn2", "BitBtn5", "Button1", "BitBtn4", "BitBtn3"}) {
        const auto* button = Child<QPushButton>(*window_, name);
        EXPECT_LE(button->sizeHint().width(), button->width()) << name;
    }
    ExpectTableFits();
    if (ApplicationFont::Designed()) {
        EXPECT_EQ(window_->size(), QSize(856, 527));
    } else {
        EXPECT_GT(window_->width(), 856);
        EXPECT_GT(window_->height(), 527);
    }
}

TEST_P(MainWindowAtFont, ALongTitleGivesWayAndTheOtherColumnsStayWhole) {
    const std::string title(60, '\xC6');  // "ЖЖЖ..." in Windows-1251
    WriteSetup(Setup());
    WritePosts({
        {title, 16, 4000000000u, 75, 75, "a7f3", 46373.62498, 0, 0},
        {kBaikal, 19, 2207, -1, 20, "", 45364.9, 1, 255},
    });
    SetTopic(4000000000u, {title, "75"});
    StartWindow();
    QTreeWidget* table = ListView1();
    const QFontMetrics metrics(table->font());
    const QString title0 = table->topLevelItem(0)->text(kColumnName);
    ASSERT_GT(metrics.horizontalAdvance(title0), table->viewport()->width() / 2);
    ExpectTableFits();
    // Elided, not cut at the edge: the view draws "…" at its end.
    EXPECT_LT(table->columnWidth(kColumnName), metrics.horizontalAdvance(title0));
    EXPECT_EQ(table->textElideMode(), Qt::ElideRight);
    for (int row = 0; row < table->topLevelItemCount(); ++row)
        for (int c = 0; c < kPostColumnCount; ++c) {
            if (c == kColumnName) continue;
            const QModelIndex cell = table->model()->index(row, c);
            EXPECT_LE(table->sizeHintForIndex(cell).width(), table->columnWidth(c))
                << "row " << row << ", column " << c << ": "
                << cell.data().toString().toStdString();
        }

    // In a window with room for it the title is whole, and the columns still
    // fill the table.
    window_->resize(2400, window_->height());
    ASSERT_TRUE(PumpUntil(
        [&] { return table->columnWidth(kColumnName) >= metrics.horizontalAdvance(title0); }));
    ExpectTableFits();
    int total = 0;
    for (int c = 0; c < kPostColumnCount; ++c) total += table->columnWidth(c);
    EXPECT_EQ(total, table->viewport()->width());
}

INSTANTIATE_TEST_SUITE_P(Fonts, MainWindowAtFont, ::testing::Values(9, 12), FontName);

}  // namespace
}  // namespace vigilo::test
