/*
 * Drives the modal dialog TPostIdWnd as a user would and checks what it accepts, what it refuses
 * and what it leaves in id, forum and session. Execute blocks while the dialog is open, so a
 * ModalAnswers holding a lambda must exist before the call; the lambda fills the inputs and ends
 * the dialog, and the results are checked after Execute returns. Sections are picked by position
 * in forumSections, while forum receives that entry's number. One dialog object serves all
 * showings within a test, so a later Execute can meet what an earlier one left.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <optional>

#include "app/postid_unit.h"
#include "tests/support/ModalAnswers.h"
#include "tests/support/QtApp.h"
#include "tests/support/Widgets.h"
#include "watch/ForumSections.h"

namespace vigilo::test {
namespace {

class PostIdDialogTest : public ::testing::Test {
protected:
    // Shows the dialog with these inputs and presses OK. Returns what
    // Execute returned and whether the dialog was still open after OK.
    struct Outcome {
        // Accepted input gives {true, false}, refused input {false, true}.
        bool executed;
        bool stayedOpen;
    };
    // A section of -1 leaves the combo box with nothing chosen. The lambda runs inside Execute, so
    // its captured locals are set by the time Execute returns.
    Outcome TypeAndPressOk(const QString& number, int section, const QString& session) {
        bool stayedOpen = false;
        ModalAnswers answers({[&](QWidget*) {
            Edit1()->setText(number);
            ComboBox1()->setCurrentIndex(section);
            Edit2()->setText(session);
            Button1()->click();
            // Has to be read here: once Execute has returned the dialog is closed in either case,
            // and a refusal could no longer be told from an acceptance.
            stayedOpen = dialog.isVisible();
            // Refused input leaves the dialog open: close it as the user would.
            if (stayedOpen) dialog.close();
        }});
        const bool executed = dialog.Execute();
        return {executed, stayedOpen};
    }

    QLineEdit* Edit1() const { return Child<QLineEdit>(dialog, "Edit1"); }
    QLineEdit* Edit2() const { return Child<QLineEdit>(dialog, "Edit2"); }
    QComboBox* ComboBox1() const { return Child<QComboBox>(dialog, "ComboBox1"); }
    QPushButton* Button1() const { return Child<QPushButton>(dialog, "Button1"); }

    QApplication& app = EnsureQtApp<QApplication>();  // before any widget
    // Members are built in declaration order, so this must stay below app: a QWidget can't be
    // created before the QApplication.
    TPostIdWnd dialog;
};

// Each case breaks one input only, apart from the letters and blanks in the number. "123" with
// section -1 is a valid number, yet id must still be 0, so a refusal may not store half of the
// input.
TEST_F(PostIdDialogTest, RefusesInvalidInputSilently) {
    struct Case {
        const char* why;
        const char* number;
        int section;
    };
    for (const Case& c :
         {Case{"empty number", "", 0}, Case{"zero", "0", 0}, Case{"letters", "abc", 3},
          Case{"number with letters", "12x", 3}, Case{"no section", "123", -1}}) {
        const Outcome outcome = TypeAndPressOk(QString::fromUtf8(c.number), c.section, "");
        EXPECT_TRUE(outcome.stayedOpen) << c.why;
        EXPECT_FALSE(outcome.executed) << c.why;
        EXPECT_EQ(dialog.id, 0) << c.why;
        EXPECT_EQ(dialog.forum, 0) << c.why;
    }
}

TEST_F(PostIdDialogTest, NoMessageBoxForRefusedInput) {
    // A message box would be a second modal window, opened inside the click.
    ModalAnswers answers({[&](QWidget*) {
        Edit1()->setText("0");
        ComboBox1()->setCurrentIndex(0);
        Button1()->click();
        dialog.close();
    }});
    EXPECT_FALSE(dialog.Execute());
    // Only the dialog itself was seen. There is one answer in the list, so a message box would
    // have none left for it.
    EXPECT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.unanswered(), 0);
}

// Only zero is refused as a number, not what lies below it. The results also show that position
// and number differ: position 0 gives forum 3, position 14 gives forum 5.
TEST_F(PostIdDialogTest, AcceptsNegativeNumbersAndTheSectionsAtBothEnds) {
    Outcome outcome = TypeAndPressOk("-5", 0, "");
    EXPECT_TRUE(outcome.executed);
    EXPECT_FALSE(outcome.stayedOpen);
    EXPECT_EQ(dialog.id, -5);
    EXPECT_EQ(dialog.forum, 3);
    EXPECT_TRUE(dialog.session.isEmpty());

    outcome = TypeAndPressOk("345", 14, "  s1d ");
    EXPECT_TRUE(outcome.executed);
    EXPECT_EQ(dialog.id, 345);
    EXPECT_EQ(dialog.forum, 5);
    // Blanks stay: the add command trims them.
    EXPECT_EQ(dialog.session, "  s1d ");
}

TEST_F(PostIdDialogTest, EnterInTheNumberFieldPressesOk) {
    ModalAnswers answers({[&](QWidget*) {
        QTest::keyClicks(Edit1(), "42");
        ComboBox1()->setCurrentIndex(2);
        Edit1()->setFocus();
        QTest::keyClick(Edit1(), Qt::Key_Return);
        // If Return did not accept the dialog, closing it lets Execute return false and the test
        // fail instead of hanging.
        if (dialog.isVisible()) dialog.close();
    }});
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.id, 42);
    EXPECT_EQ(dialog.forum, static_cast<int32_t>(forumSections[2].number));
}

TEST_F(PostIdDialogTest, ATypedSectionTitleAndEnterPickTheSection) {
    ModalAnswers answers({[&](QWidget*) {
        Edit1()->setText("9");
        QLineEdit* typed = ComboBox1()->lineEdit();
        typed->setFocus();
        typed->setText(QLatin1Char(' ') + QString::fromUtf8(forumSections[9].title));
        // Return in an editable QComboBox can insert the typed text as a new item, depending on
        // its insert policy, hence the count check at the end.
        QTest::keyClick(typed, Qt::Key_Return);
        if (dialog.isVisible()) dialog.close();
    }});
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.id, 9);
    EXPECT_EQ(dialog.forum, static_cast<int32_t>(forumSections[9].number));
    // The section list is never extended by what was typed.
    EXPECT_EQ(ComboBox1()->count(), static_cast<int>(forumSections.size()));
}

// The text in the box decides, not the index picked earlier. It must equal a whole title, letter
// case included, with or without the blank that the list puts in front: "xyz" or the first three
// letters of a title choose nothing, even though position 0 was picked before.
TEST_F(PostIdDialogTest, TextTypedOverAChosenSectionDecidesTheSection) {
    const QString first = QString::fromUtf8(forumSections[0].title);
    const QString tenth = QString::fromUtf8(forumSections[9].title);
    struct Case {
        const char* why;
        QString typed;
        int section;  // position in forumSections, -1: none chosen, the dialog stays open
    };
    const Case cases[] = {
        {"unknown text", QStringLiteral("xyz"), -1},
        {"emptied box", QString(), -1},
        {"the chosen title, retyped", first, 0},
        {"another section's title", tenth, 9},
        {"a title as the list shows it", QLatin1Char(' ') + tenth, 9},
        {"a title in other letter case", first.toLower(), -1},
        {"part of a title", first.left(3), -1},
        {"a title with more after it", first + QStringLiteral("x"), -1},
    };
    for (const Case& c : cases) {
        bool stayedOpen = false;
        ModalAnswers answers({[&](QWidget*) {
            Edit1()->setText("77");
            // The user picks the first section, then types over it.
            ComboBox1()->setCurrentIndex(0);
            QLineEdit* box = ComboBox1()->lineEdit();
            box->setFocus();
            box->selectAll();
            QTest::keyClick(box, Qt::Key_Delete);
            // Key by key, as typed (keyClicks takes Latin letters only).
            for (const QChar letter : c.typed)
                QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(letter),
                                    Qt::NoModifier);
            // click() doesn't move the focus out of the combo box, so the section has to be worked
            // out from the text when OK is pressed, without an editing-finished step before it.
            Button1()->click();
            stayedOpen = dialog.isVisible();
            if (stayedOpen) dialog.close();
        }});
        const bool executed = dialog.Execute();
        // An editable QComboBox may complete text inline while it is typed. This makes sure the
        // case tested what it names, for example that three letters did not grow into the full
        // title.
        EXPECT_EQ(ComboBox1()->currentText(), c.typed) << c.why;
        if (c.section < 0) {
            EXPECT_TRUE(stayedOpen) << c.why;
            EXPECT_FALSE(executed) << c.why;
            EXPECT_EQ(dialog.forum, 0) << c.why;
        } else {
            EXPECT_FALSE(stayedOpen) << c.why;
            EXPECT_TRUE(executed) << c.why;
            EXPECT_EQ(dialog.id, 77) << c.why;
            EXPECT_EQ(dialog.forum, static_cast<int32_t>(forumSections[c.section].number)) << c.why;
        }
    }
}

TEST_F(PostIdDialogTest, ReopensWithEmptyInputs) {
    ASSERT_TRUE(TypeAndPressOk("345", 4, "abc").executed);
    // Stays without a value if the lambda never ran, which is a different failure from inputs that
    // were not empty.
    std::optional<bool> empty;
    ModalAnswers answers({[&](QWidget*) {
        empty = Edit1()->text().isEmpty() && Edit2()->text().isEmpty() &&
                ComboBox1()->currentIndex() == -1 && ComboBox1()->currentText().isEmpty();
        dialog.close();
    }});
    EXPECT_FALSE(dialog.Execute());
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(*empty);
    // Execute resets the numbers before each showing; the session keeps its last value.
    EXPECT_EQ(dialog.id, 0);
    EXPECT_EQ(dialog.forum, 0);
    EXPECT_EQ(dialog.session, "abc");
}

// Both showings hold input that OK would accept, so the false comes from the way the dialog was
// closed and not from a refusal.
TEST_F(PostIdDialogTest, CloseBoxAndEscapeGiveFalse) {
    ModalAnswers closeBox({[&](QWidget*) {
        Edit1()->setText("345");
        ComboBox1()->setCurrentIndex(0);
        dialog.close();
    }});
    EXPECT_FALSE(dialog.Execute());

    ModalAnswers escape({[&](QWidget*) {
        Edit1()->setText("345");
        ComboBox1()->setCurrentIndex(0);
        QTest::keyClick(&dialog, Qt::Key_Escape);
        if (dialog.isVisible()) dialog.close();
    }});
    EXPECT_FALSE(dialog.Execute());
}

TEST_F(PostIdDialogTest, Layout) {
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Введите ид поста"));
    // Fatal on a mismatch, because the loop below uses the combo box positions to index
    // forumSections.
    ASSERT_EQ(ComboBox1()->count(), static_cast<int>(forumSections.size()));
    for (int i = 0; i < ComboBox1()->count(); ++i)
        EXPECT_EQ(ComboBox1()->itemText(i),
                  QLatin1Char(' ') + QString::fromUtf8(forumSections[i].title));
    // The default button is what Return in an input field presses.
    EXPECT_TRUE(Button1()->isDefault());
    EXPECT_EQ(Button1()->text(), "Ok");
}

TEST_F(PostIdDialogTest, TabOrderAndFirstFocus) {
    std::vector<QWidget*> visited;
    QWidget* first = nullptr;
    ModalAnswers answers({[&](QWidget*) {
        // focusWidget() gives null while no window of the application is active, so the dialog is
        // activated before the first focus is read.
        QApplication::setActiveWindow(&dialog);
        first = QApplication::focusWidget();
        Button1()->setFocus();
        // Records the focus before each Tab, so the first entry is Button1 itself and the widget
        // reached by the fourth Tab is not recorded.
        for (int i = 0; i < 4; ++i) {
            visited.push_back(QApplication::focusWidget());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        dialog.close();
    }});
    dialog.Execute();
    // The number is typed first; Tab walks Button1, Edit1, ComboBox1, Edit2.
    EXPECT_EQ(first, Edit1());
    ASSERT_EQ(visited.size(), 4u);
    EXPECT_EQ(visited[0], Button1());
    EXPECT_EQ(visited[1], Edit1());
    // An editable combo box and its inner line edit act as one stop, and either may be reported as
    // having the focus.
    EXPECT_TRUE(visited[2] == ComboBox1() || visited[2] == ComboBox1()->lineEdit());
    EXPECT_EQ(visited[3], Edit2());
}

}  // namespace
}  // namespace vigilo::test
