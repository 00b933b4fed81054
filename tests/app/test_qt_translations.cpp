// Qt's own texts follow the system locale. ctest runs this program once per
// locale of the table below, with LANG set and the other locale variables empty.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTreeWidget>

#include "app/QtTranslations.h"
#include "tests/app/AppFixture.h"
#include "tests/support/ModalAnswers.h"
#include "tests/support/QtApp.h"

namespace vigilo::test {
namespace {

struct LocaleCase {
    const char* lang;
    const char* yes;
    const char* no;
    bool translated;  // a Qt translation exists for the locale
};

const LocaleCase kLocales[] = {
    {"ru_RU.UTF-8", "Да", "Нет", true},
    {"C", "Yes", "No", false},
};

const LocaleCase* CurrentLocale() {
    const QByteArray lang = qgetenv("LANG");
    for (const LocaleCase& c : kLocales)
        if (lang == c.lang) return &c;
    return nullptr;
}

QString ButtonText(const QMessageBox& box, QMessageBox::StandardButton which) {
    const QAbstractButton* button = box.button(which);
    // Without the mnemonic's ampersand, as the user reads it.
    return button ? button->text().remove(QLatin1Char('&')) : QStringLiteral("(no button)");
}

class QtTranslationsTest : public AppFixture {
protected:
    void SetUp() override {
        locale_ = CurrentLocale();
        ASSERT_NE(locale_, nullptr)
            << "run with LANG set to a locale of the table, not " << qgetenv("LANG").constData();
        AppFixture::SetUp();
        // As start-up does it, once, right after the application object.
        static const bool installed = InstallQtTranslations(EnsureQtApp<QApplication>());
        EXPECT_EQ(installed, locale_->translated);
        WriteSetup(Setup());
        WritePosts({{"\xC1\xE0\xE9\xEA\xE0\xEB", 19, 2207, 31, 31, "", 45364.9, 0, 0}});
        SetTopic(2207, {"\xC1\xE0\xE9\xEA\xE0\xEB", "31"});  // "Байкал"
        StartWindow();
        ASSERT_EQ(ListView1()->topLevelItemCount(), 1);
    }

    const LocaleCase* locale_ = nullptr;
};

TEST_F(QtTranslationsTest, DeleteConfirmationButtonsSpeakTheSystemLanguage) {
    ListView1()->setCurrentItem(ListView1()->topLevelItem(0));
    QString yes, no;
    ModalAnswers answers({[&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box) {
            yes = ButtonText(*box, QMessageBox::Yes);
            no = ButtonText(*box, QMessageBox::No);
        }
        ModalAnswers::Press(QMessageBox::No)(modal);
    }});
    window_->BitBtn2Click();
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].text,
              QStringLiteral("Вы уверены, что хотите перестать следить за этим постом?"));
    EXPECT_EQ(yes, QString::fromUtf8(locale_->yes));
    EXPECT_EQ(no, QString::fromUtf8(locale_->no));
    // "No" kept the topic.
    EXPECT_EQ(ListView1()->topLevelItemCount(), 1);
}

}  // namespace
}  // namespace vigilo::test
