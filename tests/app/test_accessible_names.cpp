// What a screen reader says of each control of the main window and the
// topic-ID dialog: a name for every one (the buttons their captions), a
// description where the name alone does not say how to use it.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QLineEdit>
#include <QMenu>
#include <QSystemTrayIcon>

#include "tests/app/AppFixture.h"
#include "tests/support/Widgets.h"

namespace vigilo::test {
namespace {

struct NamedControl {
    const char* object;
    QAccessible::Role role;
    const char* name;             // null: Qt names it by its value, and its label tells what it is
    bool described;               // carries a description too
    const char* label = nullptr;  // the label that labels it
};

class AccessibleNamesTest : public AppFixture {
protected:
    static void ExpectNamed(const QObject& parent, const NamedControl& control) {
        SCOPED_TRACE(control.object);
        QWidget* widget = Child<QWidget>(parent, control.object);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), control.role);
        if (control.name) {
            EXPECT_EQ(iface->text(QAccessible::Name), QString::fromUtf8(control.name));
        }
        EXPECT_EQ(!iface->text(QAccessible::Description).isEmpty(), control.described);
        if (control.label) {
            const auto labels = iface->relations(QAccessible::Label);
            ASSERT_EQ(labels.size(), 1);
            EXPECT_EQ(labels[0].first->object(), Child<QObject>(parent, control.label));
        }
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            EXPECT_FALSE(button->text().contains(u'&')) << "captions carry no mnemonics";
        }
    }
};

TEST_F(AccessibleNamesTest, EveryControlOfTheWindowHasAName) {
    StartWindow();
    const NamedControl controls[] = {
        {"ListView1", QAccessible::Tree, "Отслеживаемые посты", true},
        {"ValueListEditor1", QAccessible::Table, "Настройки", true},
        {"Edit1", QAccessible::EditableText, "До следующей проверки", false},
        {"BitBtn1", QAccessible::Button, "Новый пост...", false},
        {"BitBtn2", QAccessible::Button, "Удалить пост", false},
        {"BitBtn5", QAccessible::Button, "Был свой ответ", true},
        {"Button1", QAccessible::Button, "Сбросить свои", true},
        {"BitBtn4", QAccessible::Button, "Проверить сейчас", true},
        {"BitBtn3", QAccessible::Button, "Сохранить настройки", false},
    };
    for (const NamedControl& control : controls) ExpectNamed(*window_, control);
    // The countdown reads as its text.
    QAccessibleInterface* countdown =
        QAccessible::queryAccessibleInterface(Child<QWidget>(*window_, "Edit1"));
    EXPECT_EQ(countdown->text(QAccessible::Value), Edit1()->text());
    EXPECT_FALSE(Edit1()->text().isEmpty());
}

TEST_F(AccessibleNamesTest, EveryFieldOfTheTopicDialogHasAName) {
    StartWindow();
    const NamedControl fields[] = {
        {"Edit1", QAccessible::EditableText, "Номер поста", true, "Label2"},
        {"ComboBox1", QAccessible::ComboBox, nullptr, true, "Label3"},
        {"Edit2", QAccessible::EditableText, "Номер сессии", true, "Label1"},
        {"Button1", QAccessible::Button, "Ok", false},
    };
    for (const NamedControl& field : fields) ExpectNamed(*dialog_, field);
}

TEST_F(AccessibleNamesTest, TheTrayIconSaysWhatItIs) {
    StartWindow();
    EXPECT_FALSE(tray_->icon().toolTip().isEmpty());
    EXPECT_EQ(tray_->menu().accessibleName(), QStringLiteral("Vigilo"));
}

}  // namespace
}  // namespace vigilo::test
