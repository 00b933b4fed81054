// "Экран для уведомлений": the tray's submenu lists the choices and the
// screens, a choice is kept in vigilo.ini, and the cards open on the chosen
// screen. The offscreen platform runs with two screens (screens-two.json):
// the primary "A-Primary" at 1920,0 1280x1024, "B-Left" at 0,0 1920x1080.

#include <gtest/gtest.h>

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <string>
#include <vector>

#include "notices/hint_unit.h"
#include "tests/app/AppFixture.h"
#include "tests/support/Files.h"

namespace vigilo::test {
namespace {

const QRect kPrimary(1920, 0, 1280, 1024);
const QRect kLeft(0, 0, 1920, 1080);

// The bottom slot of the rightmost column of a screen.
QPoint FirstSlot(const QRect& screen) {
    return screen.topLeft() + QPoint(screen.width() - 263, screen.height());
}

class NoticeScreenMenuTest : public AppFixture {
protected:
    void Start(const std::string& preferences = {}) {
        WriteSetup(Setup());
        WritePosts({{kNotebook, 16, 101, 75, 75, "", 45365.5, 0, 0}});
        SetTopic(101, {kNotebook, "75"});
        if (!preferences.empty()) WriteFile(Path("vigilo.ini"), preferences);
        preferredNoticeScreen_ = true;
        StartWindow();
    }
    QMenu& Menu() const { return tray_->screenMenu(); }
    // The submenu as it is when opened: (text, choice, checked) of each item.
    struct Item {
        QString text;
        std::string choice;
        bool checked;
        bool operator==(const Item&) const = default;
    };
    std::vector<Item> Items() {
        emit Menu().aboutToShow();
        std::vector<Item> items;
        for (QAction* action : Menu().actions())
            if (!action->isSeparator())
                items.push_back(
                    {action->text(), action->data().toString().toStdString(), action->isChecked()});
        return items;
    }
    QAction* ItemFor(const std::string& choice) {
        emit Menu().aboutToShow();
        for (QAction* action : Menu().actions())
            if (action->data().toString().toStdString() == choice) return action;
        return nullptr;
    }
    // Where a notice opened now lands; it is closed again at once.
    QPoint NextNoticeAt() {
        hints_->AddHint({}, QStringLiteral("notice"), {}, false, 0);
        THintWnd* wnd = hints_->hint_list().back();
        const QPoint at = wnd->pos();
        hints_->RemoveHint(wnd);
        return at;
    }
};

TEST_F(NoticeScreenMenuTest, ListsTheChoicesAndTheScreensWithThePrimaryChecked) {
    Start();
    EXPECT_EQ(Menu().title(), QStringLiteral("Экран для уведомлений"));
    const std::vector<Item> expected = {
        {QStringLiteral("Основной"), "primary", true},
        {QStringLiteral("Под указателем мыши"), "pointer", false},
        {QStringLiteral("A-Primary (1280×1024)"), "A-Primary", false},
        {QStringLiteral("B-Left (1920×1080)"), "B-Left", false},
    };
    EXPECT_EQ(Items(), expected);
    EXPECT_EQ(NextNoticeAt(), FirstSlot(kPrimary));
    // The window's menu (for a desktop without a tray) carries the same submenu.
    EXPECT_TRUE(window_->commandsMenu().actions().contains(Menu().menuAction()));
}

TEST_F(NoticeScreenMenuTest, AScreenChosenByNameTakesTheNoticesAndIsKept) {
    Start();
    QAction* left = ItemFor("B-Left");
    ASSERT_NE(left, nullptr);
    left->trigger();
    EXPECT_TRUE(left->isChecked());
    const std::optional<std::string> ini = ReadFile(Path("vigilo.ini"));
    ASSERT_TRUE(ini.has_value());
    EXPECT_NE(ini->find("screen=B-Left\n"), std::string::npos) << *ini;
    EXPECT_EQ(NextNoticeAt(), FirstSlot(kLeft));

    // Back to the primary, and the file says so.
    ItemFor("primary")->trigger();
    EXPECT_EQ(NextNoticeAt(), FirstSlot(kPrimary));
    EXPECT_NE(ReadFile(Path("vigilo.ini"))->find("screen=primary\n"), std::string::npos);
}

TEST_F(NoticeScreenMenuTest, ThePointersScreenIsAskedAsTheFirstNoticeOpens) {
    Start("[notices]\nscreen=pointer\n");
    QCursor::setPos(kLeft.center());
    EXPECT_EQ(NextNoticeAt(), FirstSlot(kLeft));
    QCursor::setPos(kPrimary.center());
    EXPECT_EQ(NextNoticeAt(), FirstSlot(kPrimary));
    EXPECT_TRUE(ItemFor("pointer")->isChecked());
}

TEST_F(NoticeScreenMenuTest, AScreenThatIsGoneFallsBackToThePrimaryAndStaysChosen) {
    Start("[notices]\nscreen=HDMI-2\n");
    EXPECT_EQ(NextNoticeAt(), FirstSlot(kPrimary));
    const std::vector<Item> items = Items();
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items.back(), (Item{QStringLiteral("HDMI-2 (не подключён)"), "HDMI-2", true}));
    EXPECT_FALSE(items.front().checked);
    // Nothing was written: the choice waits for the screen's return.
    EXPECT_EQ(ReadFile(Path("vigilo.ini")),
              std::optional<std::string>("[notices]\nscreen=HDMI-2\n"));
}

}  // namespace
}  // namespace vigilo::test
