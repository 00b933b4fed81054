// A row's own commands and what the tray tells of the list: "Без
// уведомлений" (the topic is still checked, its row, posts.dat and the tray
// follow it, but no notice opens and no sound plays; kept in vigilo.ini and
// forgotten with the topic), the tray hint's count of topics with unseen
// replies, and the row menu by a right click and by the keyboard. The whole
// program in this process against a checker on 127.0.0.1.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "app/PostRowText.h"
#include "app/UnseenTopics.h"
#include "notices/HeldSummary.h"
#include "notices/hint_unit.h"
#include "tests/app/AppFixture.h"
#include "tests/app/OpenedNotices.h"
#include "tests/support/ModalAnswers.h"
#include "tests/support/PrivatePulseAudio.h"
#include "tests/support/QtApp.h"
#include "tests/support/Widgets.h"

namespace vigilo::test {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kFirstTopic = 201;
constexpr uint32_t kSection = 3;
constexpr int32_t kStored = 10;
constexpr const char* kHint = "Щёлкните мышкой, чтобы открыть Vigilo";

// How a watched topic changes at the first pass.
enum class Change { None, Grows, Falls, Deleted };

class TopicListTest : public AppFixture {
protected:
    // Topics kFirstTopic onwards in section kSection, `changes` telling what
    // the checker says of each at the first pass.
    void WriteTopics(const std::vector<Change>& changes) {
        WriteSetup(Setup());
        std::vector<TopicBytes> topics;
        for (std::size_t i = 0; i < changes.size(); ++i) {
            topics.push_back({Title(i), kSection, Id(i), kStored, kStored, "", 45365.5, 0, 0});
            SetTopic(Id(i), {Title(i), std::to_string(Count(changes[i]))});
        }
        WritePosts(topics);
    }
    static int32_t Count(Change change) {
        switch (change) {
            case Change::Grows:
                return kStored + 2;
            case Change::Falls:
                return kStored - 3;
            case Change::Deleted:
                return -1;
            case Change::None:
                break;
        }
        return kStored;
    }
    static uint32_t Id(std::size_t i) { return kFirstTopic + static_cast<uint32_t>(i); }
    static std::string Title(std::size_t i) { return "Topic " + std::to_string(i); }
    static std::string Muted(std::size_t i) {
        return std::to_string(Id(i)) + "/" + std::to_string(kSection);
    }

    void Start(std::chrono::milliseconds spacing = 1ms) {
        Options options;
        options.adjust = [spacing](Program::Environment& environment) {
            environment.notices.spacing = spacing;
        };
        StartWindow(options);
    }
    void Restart() {
        CloseWindow();
        EndProgram();
        closed_ = false;
        Start();
    }

    QTreeWidgetItem* Row(int i) const { return ListView1()->topLevelItem(i); }
    std::string Ini() const { return ReadFile(Path("vigilo.ini")).value_or(""); }
    void WriteIni(const std::string& text) { WriteFile(Path("vigilo.ini"), text); }
    bool ShowsMuted(int i) const {
        QTreeWidgetItem* row = Row(i);
        const int image = TmainWnd::RowImage(row);
        return row->font(kColumnName).italic() &&
               row->icon(kColumnId).cacheKey() != window_->rowImages()[image].cacheKey() &&
               row->data(kColumnName, Qt::AccessibleTextRole)
                   .toString()
                   .endsWith(QStringLiteral(", без уведомлений"));
    }
    // The tray's hint as it should read with `unseen` topics waiting.
    static QString HintWith(int unseen) {
        const QString line = UnseenTopicsLine(unseen);
        return QString::fromUtf8(kHint) + (line.isEmpty() ? QString() : "\n" + line);
    }
    void Focus() {
        QApplication::setActiveWindow(window_);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
        ListView1()->setFocus(Qt::OtherFocusReason);
    }
    // A right click on row `i`, as the platform tells it to the table.
    void RightClick(int i) {
        QWidget* viewport = ListView1()->viewport();
        const QPoint at = ListView1()->visualItemRect(Row(i)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &event);
    }
    QMenu& Menu() const { return window_->rowMenu(); }
    QAction& Item(const char* name) const { return *Child<QAction>(*window_, name); }
    // Row `i`'s menu opened by a right click, while another row is selected,
    // and `item` chosen in it.
    void ChooseOnRow(int i, const char* item) {
        ListView1()->setCurrentItem(Row(i == 0 ? 1 : 0));
        RightClick(i);
        ASSERT_TRUE(Menu().isVisible());
        ASSERT_EQ(ListView1()->currentItem(), Row(i));
        Item(item).trigger();
        Menu().close();
    }
};

// Muted or not, a topic's change reaches its row, posts.dat and the tray;
// only the notices of muted topics, and so their sound, stay away.
struct MuteCase {
    const char* name;
    std::vector<Change> changes;
    std::vector<std::size_t> muted;  // topics under "Без уведомлений"
    std::size_t notices;             // that open
    int sounds;
};

class MuteTest : public TopicListTest, public ::testing::WithParamInterface<MuteCase> {};

TEST_P(MuteTest, AMutedTopicChangesAsAlwaysButOpensNoNoticeAndPlaysNoSound) {
    const MuteCase& c = GetParam();
    PrivatePulseAudio pulse;
    ASSERT_TRUE(pulse.ready()) << "the private PulseAudio did not start";
    ::setenv("PULSE_SERVER", pulse.server().c_str(), 1);
    WriteTopics(c.changes);
    std::string muted;
    for (std::size_t i : c.muted) muted += (muted.empty() ? "" : ", ") + Muted(i);
    WriteIni("[notices]\nsound=true\nmuted=" + muted + "\n");
    OpenedNotices opened;
    Start(20ms);

    ASSERT_TRUE(PumpUntil([&] { return opened.texts.size() >= c.notices; }));
    QTest::qWait(700);  // a notice or sound that would follow shows within this
    EXPECT_EQ(opened.texts.size(), c.notices);
    for (const QString& text : opened.texts)
        for (std::size_t i : c.muted)
            EXPECT_FALSE(text.contains(QString::fromStdString(Title(i)))) << text.toStdString();
    EXPECT_EQ(pulse.SinkInputsMade(), c.sounds);
    ::unsetenv("PULSE_SERVER");

    const std::string posts = PostsFile().value_or("");
    ASSERT_EQ(posts.size(), c.changes.size() * kRecord);
    int unseen = 0;
    for (std::size_t i = 0; i < c.changes.size(); ++i) {
        const bool isMuted = std::find(c.muted.begin(), c.muted.end(), i) != c.muted.end();
        const int row = static_cast<int>(i);
        EXPECT_EQ(static_cast<int32_t>(Get32(posts, i * kRecord + 263)), Count(c.changes[i])) << i;
        EXPECT_EQ(Row(row)->text(kColumnReplies), c.changes[i] == Change::Deleted
                                                      ? QStringLiteral("<удалено>")
                                                      : QString::number(Count(c.changes[i])));
        // The unseen mark in the row and in posts.dat, muted or not.
        const bool marked = c.changes[i] == Change::Grows || c.changes[i] == Change::Falls;
        EXPECT_EQ(TmainWnd::RowImage(Row(row)), marked ? 1 : 0) << i;
        EXPECT_EQ(posts[i * kRecord + 538], marked ? 1 : 0) << i;
        EXPECT_EQ(ShowsMuted(row), isMuted) << i;
        unseen += marked ? 1 : 0;
    }
    EXPECT_EQ(tray_->animation().images(),
              unseen > 0 ? TrayAnimation::Images::Attention : TrayAnimation::Images::Quiet);
    EXPECT_EQ(tray_->toolTip(), HintWith(unseen));
}

INSTANTIATE_TEST_SUITE_P(
    Topics, MuteTest,
    ::testing::Values(
        MuteCase{"NoneMuted", {Change::Grows, Change::Falls, Change::Deleted}, {}, 3, 1},
        MuteCase{"EveryChangedTopicMuted",
                 {Change::Grows, Change::Falls, Change::Deleted},
                 {0, 1, 2},
                 0,
                 0},
        MuteCase{"MutedBesideOthers",
                 {Change::Grows, Change::Grows, Change::Falls, Change::Falls, Change::Deleted,
                  Change::Deleted},
                 {0, 3, 4},
                 3,
                 1},
        // A muted topic that does not change keeps nothing from the others.
        MuteCase{"AnUnchangedMutedTopic", {Change::None, Change::Grows}, {0}, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TopicListTest, HeldNoticesOfMutedTopicsAreNeitherReleasedNorCounted) {
    // Twelve changes, held by the user's quiet: two topics muted from the
    // start, one muted while its notice is held.
    std::vector<Change> changes(12, Change::Grows);
    changes[10] = Change::Falls;
    changes[11] = Change::Deleted;
    WriteTopics(changes);
    const QDateTime end = QDateTime::currentDateTime().addSecs(3600);
    WriteIni("[notices]\nmuted=" + Muted(0) + ", " + Muted(11) + "\ndo-not-disturb-until=" +
             end.toOffsetFromUtc(end.offsetFromUtc()).toString(Qt::ISODate).toStdString() + "\n");
    OpenedNotices opened;
    Start();
    ASSERT_TRUE(program_->notices.holding());
    EXPECT_EQ(program_->notices.held().count(), 10u) << "muted topics are not held";

    ListView1()->setCurrentItem(Row(10));
    window_->MuteClick();
    EXPECT_EQ(program_->notices.held().count(), 9u) << "muted meanwhile: its notice goes";

    tray_->quietOffItem().trigger();
    ASSERT_TRUE(PumpUntil([&] { return !opened.texts.empty(); }));
    QTest::qWait(200);
    ASSERT_EQ(opened.texts.size(), 1u);
    EXPECT_EQ(opened.texts[0], HeldSummaryText({9, 0, 0})) << opened.texts[0].toStdString();
}

TEST_F(TopicListTest, MutingIsKeptAcrossARestartAndForgottenWithTheTopic) {
    WriteTopics({Change::None, Change::None, Change::None});
    Start();
    Focus();
    EXPECT_FALSE(ReadFile(Path("vigilo.ini")).has_value()) << "nothing muted, no file";

    // Ctrl+M on the current row, twice on the first: on, then off again.
    for (int row : {0, 2, 0}) {
        ListView1()->setCurrentItem(Row(row));
        QTest::keyClick(ListView1(), Qt::Key_M, Qt::ControlModifier);
    }
    EXPECT_NE(Ini().find("muted=" + Muted(2) + "\n"), std::string::npos) << Ini();
    EXPECT_FALSE(ShowsMuted(0));
    EXPECT_FALSE(ShowsMuted(1));
    EXPECT_TRUE(ShowsMuted(2));
    EXPECT_FALSE(window_->muteItem().isChecked()) << "the current row, muted and back again";
    ListView1()->setCurrentItem(Row(1));
    EXPECT_FALSE(window_->muteItem().isChecked());
    ListView1()->setCurrentItem(Row(2));
    EXPECT_TRUE(window_->muteItem().isChecked());
    // With no row selected the key does nothing, and the item stays unticked.
    ListView1()->setCurrentItem(nullptr);
    ListView1()->clearSelection();
    window_->muteItem().trigger();
    EXPECT_FALSE(window_->muteItem().isChecked());
    EXPECT_NE(Ini().find("muted=" + Muted(2) + "\n"), std::string::npos) << Ini();

    Restart();
    EXPECT_FALSE(ShowsMuted(0));
    EXPECT_TRUE(ShowsMuted(2));
    EXPECT_EQ(program_->preferences.values().muted, (std::set<TopicKey>{{Id(2), kSection}}));

    // Deleting the topic forgets it: added again, it has its notices.
    ListView1()->setCurrentItem(Row(2));
    {
        ModalAnswers yes({ModalAnswers::Press(QMessageBox::Yes)});
        window_->BitBtn2Click();
    }
    ASSERT_EQ(ListView1()->topLevelItemCount(), 2);
    EXPECT_NE(Ini().find("muted=\n"), std::string::npos) << Ini();
    Restart();
    EXPECT_TRUE(program_->preferences.values().muted.empty());
}

TEST_F(TopicListTest, TheTrayHintCountsTopicsWithUnseenRepliesThroughEveryChange) {
    WriteTopics({Change::Grows, Change::Falls, Change::Grows, Change::None});
    Start();
    EXPECT_EQ(tray_->toolTip(), HintWith(3)) << tray_->toolTip().toStdString();
    EXPECT_TRUE(tray_->toolTip().endsWith(QStringLiteral("Новые ответы в 3 темах")));

    // A click on a row (Enter) sees one.
    ListView1()->setCurrentItem(Row(0));
    window_->ListView1DblClick();
    EXPECT_EQ(tray_->toolTip(), HintWith(2));

    // A deleted unseen topic no longer counts, though the icon still asks.
    ListView1()->setCurrentItem(Row(1));
    {
        ModalAnswers yes({ModalAnswers::Press(QMessageBox::Yes)});
        window_->BitBtn2Click();
    }
    EXPECT_EQ(tray_->toolTip(), HintWith(1));
    EXPECT_TRUE(tray_->toolTip().endsWith(QStringLiteral("Новые ответы в 1 теме")));

    // The quiet's line stays under the count.
    tray_->quietHourItem().trigger();
    QStringList lines = tray_->toolTip().split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1], QStringLiteral("Новые ответы в 1 теме"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Не беспокоить до ")));
    tray_->quietOffItem().trigger();

    // A change found by the next pass.
    SetTopic(Id(3), {Title(3), std::to_string(kStored + 5)});
    window_->BitBtn4Click();
    ASSERT_TRUE(PumpUntil([&] { return tray_->toolTip() == HintWith(2); }))
        << tray_->toolTip().toStdString();

    // A left click on that change's notice sees it.
    ASSERT_TRUE(PumpUntil([&] {
        return !hints_->hint_list().empty() &&
               hints_->hint_list().back()->text.contains(QString::fromStdString(Title(3)));
    }));
    QTest::mouseClick(hints_->hint_list().back(), Qt::LeftButton, Qt::NoModifier, QPoint(130, 74));
    EXPECT_EQ(tray_->toolTip(), HintWith(1)) << tray_->toolTip().toStdString();

    // Everything seen: no count line at all.
    tray_->markAllSeenItem().trigger();
    EXPECT_EQ(tray_->toolTip(), QString::fromUtf8(kHint));
}

// The row menu, on the fixture's three watched topics.
class RowMenuTest : public TopicListTest {
protected:
    void SetUp() override {
        TopicListTest::SetUp();
        WriteThreeTopics();
        Start();
        ASSERT_EQ(ListView1()->topLevelItemCount(), 3);
    }
    int Expected(int i) const { return Row(i)->text(kColumnExpected).toInt(); }
};

TEST_F(RowMenuTest, ARightClickOffersTheRowsCommandsForTheClickedRow) {
    RightClick(1);
    ASSERT_TRUE(Menu().isVisible());
    EXPECT_EQ(ListView1()->currentItem(), Row(1));
    QStringList texts;
    for (const QAction* action : Menu().actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(texts, (QStringList{"Открыть в браузере", "Был свой ответ", "Сбросить свои",
                                  "Без уведомлений", "-", "Удалить пост"}));
    EXPECT_TRUE(window_->muteItem().isCheckable());
    EXPECT_FALSE(window_->muteItem().isChecked());
    EXPECT_EQ(window_->muteItem().shortcut(), QKeySequence(Qt::CTRL | Qt::Key_M));
    for (const QAction* action : Menu().actions()) EXPECT_TRUE(action->isEnabled());
    Menu().close();

    // A topic deleted on the server: nothing to open, no own replies.
    RightClick(2);
    ASSERT_TRUE(Menu().isVisible());
    EXPECT_FALSE(Item("rowOpenItem").isEnabled());
    EXPECT_FALSE(Item("rowOwnReplyItem").isEnabled());
    EXPECT_FALSE(Item("rowResetOwnItem").isEnabled());
    EXPECT_TRUE(window_->muteItem().isEnabled());
    EXPECT_TRUE(Item("rowDeleteItem").isEnabled());
    Menu().close();

    // Below the last row there is no row and no menu.
    QWidget* viewport = ListView1()->viewport();
    const QPoint below(20, viewport->height() - 3);
    ASSERT_EQ(ListView1()->itemAt(below), nullptr);
    QContextMenuEvent event(QContextMenuEvent::Mouse, below, viewport->mapToGlobal(below));
    QApplication::sendEvent(viewport, &event);
    EXPECT_FALSE(Menu().isVisible());
}

TEST_F(RowMenuTest, OwnRepliesFromTheMenuAreTheButtonsCommands) {
    // The button on the selected row, then the menu on the clicked one.
    ListView1()->setCurrentItem(Row(1));
    Child<QPushButton>(*window_, "BitBtn5")->click();
    EXPECT_EQ(Expected(1), 3);
    ChooseOnRow(1, "rowOwnReplyItem");
    EXPECT_EQ(Expected(1), 4);
    EXPECT_EQ(Expected(0), 0) << "only the clicked row";
    ChooseOnRow(0, "rowOwnReplyItem");
    EXPECT_EQ(Expected(0), 1);

    ChooseOnRow(1, "rowResetOwnItem");
    EXPECT_EQ(Expected(1), 0);
    EXPECT_EQ(Expected(0), 1);
    {
        std::lock_guard lock(window_->watch().watchLock);
        EXPECT_EQ(TmainWnd::RowPost(Row(1))->expected, 0);
        EXPECT_EQ(TmainWnd::RowPost(Row(0))->expected, 1);
    }
}

TEST_F(RowMenuTest, OpenFromTheMenuOpensTheClickedRowAndMarksItSeenAsADoubleClickDoes) {
    ASSERT_EQ(TmainWnd::RowImage(Row(0)), 1);
    ChooseOnRow(0, "rowOpenItem");
    EXPECT_EQ(TmainWnd::RowImage(Row(0)), 0);
    EXPECT_EQ(PostsFile().value_or("").at(538), 0) << "saved as seen";
    EXPECT_EQ(tray_->toolTip(), HintWith(0));
    ASSERT_TRUE(WaitForBrowserCalls(1));
    EXPECT_EQ(
        BrowserCalls(),
        std::vector<std::string>{"http://forum.example/forums/index.php?act=ST&t=1345&f=16&st=40"});
}

TEST_F(RowMenuTest, DeleteFromTheMenuAsksTheButtonsQuestionForTheClickedRow) {
    {
        ModalAnswers no({ModalAnswers::Press(QMessageBox::No)});
        ChooseOnRow(1, "rowDeleteItem");
        ASSERT_EQ(no.seen().size(), 1u);
        EXPECT_EQ(no.seen()[0].caption, QStringLiteral("Запрос"));
        EXPECT_EQ(no.seen()[0].text,
                  QStringLiteral("Вы уверены, что хотите перестать следить за этим постом?"));
        EXPECT_EQ(ListView1()->topLevelItemCount(), 3);
    }
    ModalAnswers yes({ModalAnswers::Press(QMessageBox::Yes)});
    ChooseOnRow(1, "rowDeleteItem");
    ASSERT_EQ(ListView1()->topLevelItemCount(), 2);
    EXPECT_EQ(Row(0)->text(kColumnId), "1345");
    EXPECT_EQ(Row(1)->text(kColumnId), "90012");
    const std::string posts = PostsFile().value_or("");
    ASSERT_EQ(posts.size(), 2 * kRecord);
    EXPECT_EQ(Get32(posts, 259), 1345u);
    EXPECT_EQ(Get32(posts, kRecord + 259), 90012u);
}

TEST_F(RowMenuTest, MuteFromTheMenuIsTheKeysCommand) {
    ChooseOnRow(2, "muteItem");
    EXPECT_TRUE(ShowsMuted(2));
    EXPECT_FALSE(ShowsMuted(0));
    EXPECT_NE(Ini().find("muted=90012/6\n"), std::string::npos) << Ini();
    RightClick(2);
    EXPECT_TRUE(window_->muteItem().isChecked()) << "the menu shows the row's state";
    Menu().close();
    ChooseOnRow(2, "muteItem");
    EXPECT_FALSE(ShowsMuted(2));
    EXPECT_NE(Ini().find("muted=\n"), std::string::npos) << Ini();
}

TEST_F(RowMenuTest, TheMenuKeyAndShiftF10OpenTheCurrentRowsMenuAndItsItemsWorkByKeys) {
    Focus();
    ListView1()->setCurrentItem(Row(1));
    QTest::keyClick(ListView1(), Qt::Key_Menu);
    ASSERT_TRUE(Menu().isVisible());
    EXPECT_EQ(ListView1()->currentItem(), Row(1));
    // Under the current row.
    const QRect row = ListView1()->visualItemRect(Row(1));
    // (Its left edge may be moved onto the screen.)
    EXPECT_EQ(Menu().y(), ListView1()->viewport()->mapToGlobal(row.bottomLeft()).y());
    // Down to "Был свой ответ", then Enter.
    QTest::keyClick(&Menu(), Qt::Key_Down);
    QTest::keyClick(&Menu(), Qt::Key_Down);
    ASSERT_EQ(Menu().activeAction(), &Item("rowOwnReplyItem"));
    QTest::keyClick(&Menu(), Qt::Key_Return);
    EXPECT_FALSE(Menu().isVisible());
    EXPECT_EQ(Expected(1), 3);

    ListView1()->setFocus(Qt::OtherFocusReason);
    ListView1()->setCurrentItem(Row(0));
    QTest::keyClick(ListView1(), Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_TRUE(Menu().isVisible());
    QTest::keyClick(&Menu(), Qt::Key_Escape);
    EXPECT_FALSE(Menu().isVisible());
    EXPECT_EQ(Expected(0), 0) << "Escape runs nothing";

    // F10 alone and a keyboard menu event of the platform open nothing more.
    ListView1()->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(ListView1(), Qt::Key_F10);
    QContextMenuEvent keyboard(QContextMenuEvent::Keyboard, QPoint(5, 5),
                               ListView1()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(ListView1(), &keyboard);
    EXPECT_FALSE(Menu().isVisible());
}

TEST_F(RowMenuTest, AMutedRowSaysSoToAScreenReader) {
    ListView1()->setCurrentItem(Row(0));
    window_->MuteClick();
    EXPECT_EQ(Row(0)->data(kColumnName, Qt::AccessibleTextRole).toString(),
              QStringLiteral("Ноутбук, без уведомлений"));
    EXPECT_EQ(Row(0)->data(kColumnId, Qt::AccessibleTextRole).toString(),
              QStringLiteral("1345, без уведомлений"));
    EXPECT_FALSE(Row(1)->data(kColumnName, Qt::AccessibleTextRole).isValid());
    // The cell as the accessibility layer gives it.
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(ListView1());
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->tableInterface(), nullptr);
    QAccessibleInterface* cell = table->tableInterface()->cellAt(0, kColumnName);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text(QAccessible::Name), QStringLiteral("Ноутбук, без уведомлений"));
    window_->MuteClick();
    EXPECT_EQ(cell->text(QAccessible::Name), QStringLiteral("Ноутбук"));
}

}  // namespace
}  // namespace vigilo::test
