// The whole window from the keyboard alone: Tab reaches every control in
// order, the settings grid edits like any item view, Enter and Delete act on
// the selected topic, Insert and F5 run their commands, Escape cancels.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "app/PostRowText.h"
#include "tests/app/AppFixture.h"
#include "tests/support/ModalAnswers.h"
#include "tests/support/QtApp.h"
#include "tests/support/Widgets.h"
#include "watch/SettingsGrid.h"

namespace vigilo::test {
namespace {

// Two watched topics, the first with an unseen change; the window active.
class KeyboardTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        WriteSetup(Setup());
        WritePosts({
            {kNotebook, 16, 1345, 75, 40, "", 45365.5, 1, 0},
            {kBaikal, 19, 2207, 31, 31, "a7f3", 45364.9, 0, 0},
        });
        SetTopic(1345, {kNotebook, "75"});
        SetTopic(2207, {kBaikal, "31"});
        StartWindow();
        ASSERT_EQ(ListView1()->topLevelItemCount(), 2);
        QApplication::setActiveWindow(window_);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
    }

    QTableView* Grid() const { return Child<QTableView>(*window_, "ValueListEditor1"); }
    QTreeWidgetItem* Row(int i) const { return ListView1()->topLevelItem(i); }
    // A key pressed where the focus is, as the keyboard delivers it.
    static void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr) << "nothing has the focus";
        QTest::keyClick(target, key, modifiers);
    }
    // The window active again (after a modal window) and `widget` focused.
    void Focus(QWidget* widget) const {
        QApplication::setActiveWindow(window_);
        widget->setFocus(Qt::OtherFocusReason);
    }
    // The grid's open editor, if it has the focus.
    QLineEdit* GridEditor() const {
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        return editor && Grid()->isAncestorOf(editor) ? editor : nullptr;
    }
    // The browser's calls once `count` have come and a moment more has passed.
    std::size_t SettledBrowserCalls(std::size_t count) const {
        WaitForBrowserCalls(count);
        PumpUntil([] { return false; }, std::chrono::milliseconds(500));
        return BrowserCalls().size();
    }
    std::size_t Listed() {
        std::lock_guard lock(window_->watch().watchLock);
        return window_->watch().posts.count();
    }
};

TEST_F(KeyboardTest, TabWalksTheListTheGridAndTheButtonsInOrder) {
    ListView1()->setFocus(Qt::TabFocusReason);
    std::vector<QWidget*> visited;
    for (int i = 0; i < 8; ++i) {
        visited.push_back(QApplication::focusWidget());
        Press(Qt::Key_Tab);
    }
    const char* const order[] = {"ListView1", "ValueListEditor1", "BitBtn1", "BitBtn2",
                                 "BitBtn5",   "Button1",          "BitBtn4", "BitBtn3"};
    ASSERT_EQ(visited.size(), std::size(order));
    for (std::size_t i = 0; i < visited.size(); ++i)
        EXPECT_EQ(visited[i], Child<QWidget>(*window_, order[i])) << "step " << i;
    EXPECT_EQ(QApplication::focusWidget(), ListView1()) << "round to the list again";

    // Back from the buttons into the grid, and from the grid to the list.
    Child<QWidget>(*window_, "BitBtn1")->setFocus(Qt::TabFocusReason);
    Press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), Grid());
    Press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), ListView1());
}

TEST_F(KeyboardTest, TheGridEditsWithEnterAndF2AndEscapeCancels) {
    ListView1()->setFocus(Qt::TabFocusReason);
    Press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), Grid());
    for (int i = 0; i < SettingsGrid::TopicVar; ++i) Press(Qt::Key_Down);
    ASSERT_EQ(Grid()->currentIndex().row(), int(SettingsGrid::TopicVar));
    ASSERT_EQ(Grid()->currentIndex().column(), int(SettingsGrid::KeyColumn));

    // Enter on the key edits the row's value; Enter in the editor keeps it.
    Press(Qt::Key_Return);
    QLineEdit* editor = GridEditor();
    ASSERT_NE(editor, nullptr) << "Enter opened no editor";
    EXPECT_EQ(editor->text(), "t");
    editor->selectAll();
    QTest::keyClicks(editor, "topic");
    Press(Qt::Key_Return);
    // The editor hands its text over from the event loop.
    EXPECT_TRUE(PumpUntil(
        [&] { return window_->settingsGrid().value(SettingsGrid::TopicVar) == "topic"; }));
    EXPECT_EQ(QApplication::focusWidget(), Grid()) << "the editor closed";

    // F2 edits the current value again; Escape leaves it as it was.
    Press(Qt::Key_F2);
    editor = GridEditor();
    ASSERT_NE(editor, nullptr) << "F2 opened no editor";
    editor->selectAll();
    QTest::keyClicks(editor, "changed");
    Press(Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(window_->settingsGrid().value(SettingsGrid::TopicVar), "topic");
    EXPECT_EQ(QApplication::focusWidget(), Grid());

    // The keypad's Enter too, from another row's key.
    Press(Qt::Key_Left);
    Press(Qt::Key_Up);
    ASSERT_EQ(Grid()->currentIndex().row(), int(SettingsGrid::ForumUrl));
    Press(Qt::Key_Enter, Qt::KeypadModifier);
    editor = GridEditor();
    ASSERT_NE(editor, nullptr) << "the keypad's Enter opened no editor";
    EXPECT_EQ(editor->text(), window_->settingsGrid().value(SettingsGrid::ForumUrl));
    Press(Qt::Key_Escape);
}

// Typing on the grid goes into the value of the current row, whichever cell
// of it is current and however it became current. A click on the value that
// is already current opens its editor only after the double-click interval;
// what is typed at once must not go to the item view's search, which jumped
// to the row whose text begins with the first letter ("h" found "how_many")
// and left the rest typed there.
struct GridTypingCase {
    const char* name;
    int row;
    int column;
    bool clickedAgain;  // the current value clicked once more, just before typing
    bool inputMethod;   // composed with an input method rather than typed key by key
    const char* text;
};

void PrintTo(const GridTypingCase& c, std::ostream* out) {
    *out << c.name;
}

class GridTypingTest : public KeyboardTest, public ::testing::WithParamInterface<GridTypingCase> {};

TEST_P(GridTypingTest, TheTextGoesIntoTheCurrentRowsValueAndNowhereElse) {
    const GridTypingCase& c = GetParam();
    SettingsGrid& settings = window_->settingsGrid();
    std::vector<QString> before;
    for (int row = 0; row < SettingsGrid::RowCount; ++row) before.push_back(settings.value(row));
    const QModelIndex cell = Grid()->model()->index(c.row, c.column);
    Focus(Grid());
    // Another row's key first, so that the cell below becomes current by the
    // click or the keys.
    Grid()->setCurrentIndex(Grid()->model()->index(c.row == 0 ? 1 : 0, SettingsGrid::KeyColumn));
    if (c.clickedAgain) {
        // The first click opens the value's editor; Escape closes it again.
        const QPoint at = Grid()->visualRect(cell).center();
        QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, at);
        ASSERT_NE(GridEditor(), nullptr) << "the click opened no editor";
        Press(Qt::Key_Escape);
        QCoreApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), Grid());
        QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, at);
    } else {
        Grid()->setCurrentIndex(cell);
    }
    ASSERT_EQ(Grid()->currentIndex(), cell);

    // At once: no event runs between the click and the text.
    const QString text = QString::fromUtf8(c.text);
    if (c.inputMethod) {
        QInputMethodEvent composed;
        composed.setCommitString(text);
        QCoreApplication::sendEvent(Grid(), &composed);
    } else {
        for (const char ch : std::string(c.text)) QTest::keyClick(QApplication::focusWidget(), ch);
    }
    ASSERT_NE(GridEditor(), nullptr) << "no editor has the text";
    EXPECT_EQ(Grid()->currentIndex().row(), c.row) << "the current row moved";
    Press(Qt::Key_Return);
    ASSERT_TRUE(PumpUntil([&] { return settings.value(c.row) == text; }))
        << "row " << c.row << " holds \"" << settings.value(c.row).toStdString() << "\"";
    for (int row = 0; row < SettingsGrid::RowCount; ++row) {
        if (row != c.row) {
            EXPECT_EQ(settings.value(row), before[row]) << "row " << row << " changed";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    , GridTypingTest,
    ::testing::Values(GridTypingCase{"RightAfterAClickOnTheCurrentValue", SettingsGrid::CheckerUrl,
                                     SettingsGrid::ValueColumn, true, false,
                                     "http://127.0.0.1:8791/c.php"},
                      GridTypingCase{"ComposedRightAfterAClickOnTheCurrentValue",
                                     SettingsGrid::PostVar, SettingsGrid::ValueColumn, true, true,
                                     "тема"},
                      GridTypingCase{"OnTheKeyOfTheCurrentRow", SettingsGrid::TopicVar,
                                     SettingsGrid::KeyColumn, false, false, "fid"},
                      GridTypingCase{"OnTheCurrentValue", SettingsGrid::ForumVar,
                                     SettingsGrid::ValueColumn, false, false, "sf"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyboardTest, EnterOnARowOpensItOnceAsADoubleClickDoes) {
    ListView1()->setCurrentItem(Row(0));
    ListView1()->setFocus();
    Press(Qt::Key_Return);
    EXPECT_EQ(SettledBrowserCalls(1), 1u) << "the page must open once";
    EXPECT_EQ(BrowserCalls().front(),
              "http://forum.example/forums/index.php?act=ST&t=1345&f=16&st=40");
    EXPECT_EQ(TmainWnd::RowImage(Row(0)), 0) << "seen";
    EXPECT_EQ(PostsFile().value_or("")[538], 0) << "and saved so";

    // The keypad's Enter, on the other row.
    ListView1()->setCurrentItem(Row(1));
    Press(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(SettledBrowserCalls(2), 2u);
    EXPECT_NE(BrowserCalls().back().find("t=2207&f=19"), std::string::npos)
        << BrowserCalls().back();

    // A double click opens it once as well.
    const QRect rect = ListView1()->visualItemRect(Row(0));
    QTest::mouseClick(ListView1()->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(ListView1()->viewport(), Qt::LeftButton, {}, rect.center());
    EXPECT_EQ(SettledBrowserCalls(3), 3u);
}

TEST_F(KeyboardTest, DeleteOnARowAsksAndRemovesIt) {
    ListView1()->setCurrentItem(Row(1));
    Focus(ListView1());
    {
        // Escape answers the question with "No".
        bool openAfterEscape = true;
        ModalAnswers escape({[&](QWidget* box) {
            QTest::keyClick(box, Qt::Key_Escape);
            openAfterEscape = box->isVisible();
            if (openAfterEscape) box->close();
        }});
        Press(Qt::Key_Delete);
        ASSERT_EQ(escape.seen().size(), 1u);
        EXPECT_EQ(escape.seen()[0].caption, QStringLiteral("Запрос"));
        EXPECT_FALSE(openAfterEscape) << "Escape must close the question";
        EXPECT_EQ(ListView1()->topLevelItemCount(), 2);
    }
    ModalAnswers yes({ModalAnswers::Press(QMessageBox::Yes)});
    Focus(ListView1());
    Press(Qt::Key_Delete);
    ASSERT_EQ(yes.seen().size(), 1u);
    ASSERT_EQ(ListView1()->topLevelItemCount(), 1);
    EXPECT_EQ(Row(0)->text(kColumnId), "1345");
    EXPECT_EQ(Listed(), 1u);
}

TEST_F(KeyboardTest, DeleteWhileEditingASettingRemovesNoTopic) {
    ListView1()->setCurrentItem(Row(0));
    Grid()->setFocus(Qt::TabFocusReason);
    Grid()->setCurrentIndex(
        Grid()->model()->index(SettingsGrid::PostVar, SettingsGrid::ValueColumn));
    QLineEdit* editor = GridEditor();
    ASSERT_NE(editor, nullptr);
    editor->setCursorPosition(0);
    ModalAnswers none;
    Press(Qt::Key_Delete);
    PumpUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(none.seen().empty());
    EXPECT_EQ(ListView1()->topLevelItemCount(), 2);
    EXPECT_EQ(editor->text(), "ost_id") << "the key went to the editor";
}

TEST_F(KeyboardTest, InsertOpensTheTopicDialogAndEscapeCancelsIt) {
    ListView1()->setFocus();
    bool openAfterEscape = true;
    ModalAnswers answers({[&](QWidget* dialog) {
        EXPECT_EQ(dialog, dialog_);
        Child<QLineEdit>(*dialog_, "Edit1")->setText("4242");
        Child<QComboBox>(*dialog_, "ComboBox1")->setCurrentIndex(0);
        Press(Qt::Key_Escape);
        openAfterEscape = dialog->isVisible();
        if (openAfterEscape) dialog->close();
    }});
    Press(Qt::Key_Insert);
    ASSERT_EQ(answers.seen().size(), 1u) << "Insert opened no dialog";
    EXPECT_EQ(answers.seen()[0].caption, QStringLiteral("Введите ид поста"));
    EXPECT_FALSE(openAfterEscape) << "Escape must cancel the dialog";
    EXPECT_EQ(answers.unanswered(), 0);
    EXPECT_TRUE(WindowRequests().empty());
    EXPECT_EQ(ListView1()->topLevelItemCount(), 2);
}

TEST_F(KeyboardTest, F5ChecksNow) {
    // The wait after the first pass is an hour long.
    const std::size_t before = ListenerRequests();
    Grid()->setFocus();
    Press(Qt::Key_F5);
    EXPECT_TRUE(PumpUntil([&] { return ListenerRequests() > before; }, std::chrono::seconds(5)));
}

}  // namespace
}  // namespace vigilo::test
