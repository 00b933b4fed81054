#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QDir>
#include <QEventLoop>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "app/AboutText.h"
#include "app/PostRowText.h"
#include "checking/EventTexts.h"
#include "notices/NoticePictures.h"
#include "notices/hint_unit.h"
#include "tests/app/AppFixture.h"
#include "tests/support/MemoryCredentialStore.h"
#include "tests/support/ModalAnswers.h"
#include "tests/support/QtApp.h"
#include "tests/support/Widgets.h"
#include "watch/DateTime.h"
#include "watch/ForumSections.h"
#include "watch/SettingsGrid.h"

namespace vigilo::test {
namespace {

class MainWindowTest : public AppFixture {
protected:
    // Two topics the checker agrees with: one seen, one with an unseen change.
    void WriteTwoTopics() {
        WriteSetup(Setup());
        WritePosts({
            {kNotebook, 16, 1345, 75, 75, "", 45365.5, 0, 0},
            {kBaikal, 19, 2207, 31, 20, "a7f3", 45364.9, 1, 3},
        });
        SetTopic(1345, {kNotebook, "75"});
        SetTopic(2207, {kBaikal, "31"});
    }
    QTreeWidgetItem* Row(int i) const { return ListView1()->topLevelItem(i); }
    SPostInfo& Post(int i) const { return *TmainWnd::RowPost(Row(i)); }
    void SetNew(int i, uint8_t value) {
        std::lock_guard lock(window_->watch().watchLock);
        Post(i).isNew = value;
    }
    qint64 TrayIconKey() const { return tray_->icon().icon().cacheKey(); }
};

TEST_F(MainWindowTest, FirstStartWritesTheDefaults) {
    StartWindow();
    ASSERT_TRUE(window_->started());
    const auto setup = ReadFile(Path("setup.dat"));
    ASSERT_TRUE(setup);
    EXPECT_EQ(setup->size(), 2442u);
    EXPECT_EQ(FieldAt(*setup, 612, 100), "name");
    EXPECT_EQ(Get32(*setup, 1979), 300u);
    for (int row = 0; row < SettingsGrid::RowCount; ++row)
        EXPECT_EQ(window_->settingsGrid().value(row),
                  QString::fromUtf8(kSettingRows[row].defaultValue));
    // No posts.dat: an empty table and no message.
    EXPECT_EQ(ListView1()->topLevelItemCount(), 0);
    EXPECT_FALSE(ReadFile(Path("posts.dat")).has_value());
}

TEST_F(MainWindowTest, TheFormAsDesigned) {
    StartWindow();
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("Vigilo v.0.4"));
    EXPECT_EQ(window_->size(), QSize(856, 527));
    QTreeWidget* table = ListView1();
    ASSERT_EQ(table->columnCount(), kPostColumnCount);
    const char* captions[] = {"ID поста",     "Название поста", "Форум",       "Ответы",
                              "Посл. запрос", "Ожидаемые",      "Номер сессии"};
    const int widths[] = {70, 200, 200, 70, 120, 80, 250};
    // At the designed size the title column gives way (the table is 990
    // pixels wide as designed); a window just wide enough for the designed
    // widths shows each of them.
    int designed = 0;
    for (int c = 0; c < kPostColumnCount; ++c)
        designed += std::max(widths[c], table->header()->sectionSizeHint(c));
    window_->resize(window_->width() + designed - table->viewport()->width(), window_->height());
    ASSERT_TRUE(PumpUntil([&] { return table->viewport()->width() == designed; }));
    for (int c = 0; c < kPostColumnCount; ++c) {
        EXPECT_EQ(table->headerItem()->text(c), QString::fromUtf8(captions[c]));
        // The designed width, or more where this desktop's font needs more
        // for the caption: an empty table holds nothing else.
        EXPECT_GE(table->columnWidth(c), widths[c]);
        EXPECT_EQ(table->columnWidth(c), std::max(widths[c], table->header()->sectionSizeHint(c)))
            << c;
    }
    EXPECT_FALSE(table->isSortingEnabled());
    EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(tray_->icon().toolTip(), QStringLiteral("Щёлкните мышкой, чтобы открыть Vigilo"));
    EXPECT_EQ(tray_->attentionImages().size(), 13);
    EXPECT_EQ(tray_->quietImages().size(), 1);
    EXPECT_EQ(window_->rowImages().size(), 2);
    EXPECT_EQ(window_->NoticeBackground(1).size(), QSize(260, 148));
    for (int kind = 0; kind < 3; ++kind)
        EXPECT_EQ(window_->NoticeBackground(kind), NoticePictures::background(kind)) << kind;
    EXPECT_TRUE(Edit1()->isReadOnly());
    // The countdown field shows its longest texts whole, not scrolled to their end.
    for (const QString& text : {CountdownText(0), CountdownText(86400)})
        EXPECT_LE(Edit1()->fontMetrics().horizontalAdvance(text),
                  Edit1()->contentsRect().width() - 4)
            << text.toStdString();
    EXPECT_EQ(
        window_->checkerClient().Get(checker_->url("/forums/post_test.php?post_id=1&name")).ok,
        true);
    const auto requests = WindowRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Accept"), std::optional<std::string>("text/plain"));
}

// Whether every cell of the table shows its whole text: the text's width
// in the table's font, and the row image in the first column, within the column.
void ExpectEveryCellWhole(const QTreeWidget& table) {
    const QFontMetrics metrics(table.font());
    for (int row = 0; row < table.topLevelItemCount(); ++row)
        for (int c = 0; c < kPostColumnCount; ++c) {
            const QString text = table.topLevelItem(row)->text(c);
            const int image = c == kColumnId ? table.iconSize().width() : 0;
            EXPECT_LE(metrics.horizontalAdvance(text) + image, table.columnWidth(c))
                << "row " << row << ", column " << c << ": " << text.toStdString();
        }
}

TEST_F(MainWindowTest, TheColumnsFitWhatTheyHoldAtStartAndAfterAChange) {
    // A long title and session, and a date-time as wide as they come.
    const std::string title(60, '\xC6');  // "ЖЖЖ..." in Windows-1251
    WriteSetup(Setup());
    WritePosts({
        {title, 16, 4000000000u, 75, 75, std::string(40, 'W'), 46373.62498, 0, 0},
        {kBaikal, 19, 2207, 31, 20, "a7f3", 45364.9, 1, 3},
    });
    SetTopic(4000000000u, {title, "75"});
    SetTopic(2207, {kBaikal, "31"});
    StartWindow();
    QTreeWidget* table = ListView1();
    // A window with room for all of it: in a narrow one the title gives way
    // (TopicTableFitsTheWindow).
    window_->resize(2400, window_->height());
    ASSERT_TRUE(PumpUntil([&] { return table->viewport()->width() > 2000; }));
    ASSERT_EQ(Row(0)->text(kColumnLastQuery), "2026-12-17 14:59:58");
    const int widths[] = {70, 200, 200, 70, 120, 80, 250};
    for (int c = 0; c < kPostColumnCount; ++c)
        EXPECT_GE(table->columnWidth(c), widths[c]) << "below the designed width: " << c;
    ExpectEveryCellWhole(*table);

    // A column the user widened keeps its width.
    table->setColumnWidth(kColumnForum, 400);
    // A reply count wider than its column, from the listener.
    {
        std::lock_guard lock(window_->watch().watchLock);
        Post(1).replies = 2000000000;
    }
    window_->RefreshPostRow(Post(1));
    ASSERT_TRUE(PumpUntil([&] {
        return QFontMetrics(table->font()).horizontalAdvance("2000000000") <=
               table->columnWidth(kColumnReplies);
    }));
    ExpectEveryCellWhole(*table);
    EXPECT_EQ(table->columnWidth(kColumnForum), 400);
}

TEST_F(MainWindowTest, TheSettingsGridShowsEveryKeyWhole) {
    StartWindow();
    const auto* grid = Child<QTableView>(*window_, "ValueListEditor1");
    const int width = grid->columnWidth(SettingsGrid::KeyColumn);
    EXPECT_GE(width, 233) << "below the designed width";
    const QFontMetrics metrics(grid->font());
    for (const SettingRow& row : kSettingRows)
        EXPECT_LT(metrics.horizontalAdvance(QString::fromUtf8(row.key)), width) << row.key;
}

TEST_F(MainWindowTest, RowsShowTheLoadedTopics) {
    WriteSetup(Setup());
    WritePosts({
        {kNotebook, 16, 1345, 75, 75, "", 45365.0 + 34013.0 / 86400.0, 0, 0},
        {kBaikal, 8, 3000000000u, -1, -1, "a7f3", 45364.9, 1, 3},
    });
    SetTopic(1345, {kNotebook, "75"});
    SetTopic(3000000000u, {kBaikal, "-1"});
    StartWindow();
    ASSERT_EQ(ListView1()->topLevelItemCount(), 2);
    const QStringList first{
        "1345", QStringLiteral("Ноутбук"), ForumTitle(16), "75", "2024-03-14 09:26:53", "0", ""};
    for (int c = 0; c < kPostColumnCount; ++c) EXPECT_EQ(Row(0)->text(c), first[c]) << c;
    EXPECT_EQ(Row(1)->text(kColumnId), "3000000000");
    EXPECT_EQ(Row(1)->text(kColumnForum), "");
    EXPECT_EQ(Row(1)->text(kColumnReplies), QStringLiteral("<удалено>"));
    EXPECT_EQ(Row(1)->text(kColumnExpected), "3");
    EXPECT_EQ(Row(1)->text(kColumnSession), "a7f3");
    // Rows and records point at each other, in file order.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(Post(i).item, Row(i));
    EXPECT_EQ(Post(1).id, 3000000000u);
    EXPECT_EQ(TmainWnd::RowImage(Row(0)), 0);
    EXPECT_EQ(TmainWnd::RowImage(Row(1)), 1);
    EXPECT_EQ(Row(1)->icon(kColumnId).cacheKey(), window_->rowImages()[1].cacheKey());
    // An unseen topic at start-up leaves the tray quiet until the next update.
    EXPECT_EQ(tray_->animation().images(), TrayAnimation::Images::Quiet);
    EXPECT_EQ(TrayIconKey(), tray_->quietImages()[0].cacheKey());
}

TEST_F(MainWindowTest, SettingsThatCanNeitherBeReadNorWrittenEndTheProgram) {
    std::filesystem::create_directory(Path("setup.dat"));
    WritePosts({{kNotebook, 16, 1345, 75, 75, "", 45365.5, 0, 0}});
    const std::string posts = PostsFile().value_or("");
    ModalAnswers answers({ModalAnswers::Press(QMessageBox::Ok)});
    StartWindow();
    EXPECT_FALSE(window_->started());
    ASSERT_EQ(answers.seen().size(), 1u);
    const ModalAnswers::Seen& box = answers.seen()[0];
    EXPECT_EQ(box.caption, QStringLiteral("Ошибка"));
    EXPECT_EQ(box.text, QStringLiteral("Ошибка записи на диск"));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_FALSE(box.owned);
    EXPECT_EQ(life_->listener(), nullptr);
    EXPECT_EQ(ListView1()->topLevelItemCount(), 0);
    EndProgram();
    // Nothing is saved on the way out.
    EXPECT_EQ(PostsFile().value_or(""), posts);
    EXPECT_EQ(checker_->requests().size(), 0u);
}

TEST_F(MainWindowTest, TheListenersScreenCallsChangeTheirCells) {
    WriteTwoTopics();
    StartWindow();
    SPostInfo& post = Post(0);
    const QString name = Row(0)->text(kColumnName);
    {
        std::lock_guard lock(window_->watch().watchLock);
        post.replies = 80;
        post.expected = 7;
        post.lastQuery = 45366.25;  // 2024-03-15 06:00:00
        post.name[0] = 'X';         // not one of the refreshed cells
    }
    window_->RefreshPostRow(post);
    EXPECT_EQ(Row(0)->text(kColumnReplies), "80");
    EXPECT_EQ(Row(0)->text(kColumnLastQuery), "2024-03-15 06:00:00");
    EXPECT_EQ(Row(0)->text(kColumnExpected), "7");
    EXPECT_EQ(Row(0)->text(kColumnName), name);

    {
        std::lock_guard lock(window_->watch().watchLock);
        post.replies = -1;
    }
    window_->RefreshPostRow(post);
    EXPECT_EQ(Row(0)->text(kColumnReplies), QStringLiteral("<удалено>"));

    window_->SetRowImage(post, 1);
    EXPECT_EQ(TmainWnd::RowImage(Row(0)), 1);
    EXPECT_EQ(Row(0)->icon(kColumnId).cacheKey(), window_->rowImages()[1].cacheKey());
    EXPECT_EQ(TmainWnd::RowImage(Row(1)), 1);
    window_->SetRowImage(post, 0);
    EXPECT_EQ(TmainWnd::RowImage(Row(0)), 0);

    window_->SetCountdownText(QStringLiteral("Проверка через 300 c"));
    EXPECT_EQ(Edit1()->text(), QStringLiteral("Проверка через 300 c"));

    // A topic without a row is passed over.
    SPostInfo loose;
    loose.replies = 5;
    window_->RefreshPostRow(loose);
    window_->SetRowImage(loose, 1);
}

TEST_F(MainWindowTest, RepeatedTrayUpdatesKeepTheAnimationRunning) {
    WriteTwoTopics();
    StartWindow();
    window_->UpdateTrayIcon();
    ASSERT_EQ(tray_->animation().images(), TrayAnimation::Images::Attention);
    for (int i = 0; i < 4; ++i) tray_->animation().Step();
    const int index = tray_->animation().imageIndex();
    ASSERT_GE(index, 4);
    window_->UpdateTrayIcon();
    window_->UpdateTrayIcon();
    EXPECT_EQ(tray_->animation().imageIndex(), index);
    EXPECT_EQ(TrayIconKey(), tray_->attentionImages()[index].cacheKey());

    SetNew(1, 0);
    window_->UpdateTrayIcon();
    EXPECT_EQ(tray_->animation().images(), TrayAnimation::Images::Quiet);
    EXPECT_EQ(TrayIconKey(), tray_->quietImages()[0].cacheKey());
    SetNew(0, 1);
    window_->UpdateTrayIcon();
    EXPECT_EQ(tray_->animation().images(), TrayAnimation::Images::Attention);
    EXPECT_EQ(tray_->animation().imageIndex(), 0);
    EXPECT_EQ(TrayIconKey(), tray_->attentionImages()[0].cacheKey());
}

TEST_F(MainWindowTest, AChangeFoundByTheListenerReachesTheScreenAndTheNotice) {
    WriteTwoTopics();
    StartWindow();
    SetTopic(1345, {kNotebook, "80"});
    window_->BitBtn4Click();
    ASSERT_TRUE(PumpUntil([&] { return Row(0)->text(kColumnReplies) == "80"; }));
    EXPECT_EQ(TmainWnd::RowImage(Row(0)), 1);
    EXPECT_EQ(tray_->animation().images(), TrayAnimation::Images::Attention);
    ASSERT_TRUE(PumpUntil([&] { return hints_->hint_list().size() == 1; }));
    std::string posts = PostsFile().value_or("");
    ASSERT_EQ(posts.size(), 2 * kRecord);
    EXPECT_EQ(Get32(posts, 263), 80u);
    EXPECT_EQ(Get32(posts, 267), 75u);
    EXPECT_EQ(posts[538], 1);

    // A left click on the notice: seen, saved, and the page opened where the
    // new replies begin.
    THintWnd* notice = hints_->hint_list().front();
    QTest::mouseClick(notice, Qt::LeftButton, {}, QPoint(100, 70));
    EXPECT_EQ(TmainWnd::RowImage(Row(0)), 0);
    posts = PostsFile().value_or("");
    EXPECT_EQ(posts[538], 0);
    // The other topic is still unseen.
    EXPECT_EQ(tray_->animation().images(), TrayAnimation::Images::Attention);
    ASSERT_TRUE(WaitForBrowserCalls(1));
    EXPECT_EQ(BrowserCalls().front(),
              "http://forum.example/forums/index.php?act=ST&t=1345&f=16&st=75");
}

TEST_F(MainWindowTest, MarkSeenLeavesATopicThatIsGoneAlone) {
    WriteTwoTopics();
    StartWindow();
    const PostRef second = post_list::refTo(&Post(1));
    window_->MarkSeen(PostRef{});
    // The same address under another identity is not the topic.
    window_->MarkSeen(PostRef{second.post, second.serial + 1000});
    EXPECT_EQ(Post(1).isNew, 1);
    window_->MarkSeen(second);
    EXPECT_EQ(Post(1).isNew, 0);
    EXPECT_EQ(TmainWnd::RowImage(Row(1)), 0);
}

TEST_F(MainWindowTest, WithATrayTheCloseBoxHidesAndTheTrayBringsTheWindowBack) {
    WriteTwoTopics();
    StartWindow({.tray = true});
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
    EXPECT_FALSE(Child<QAction>(*window_, "exitMenuItem")->isVisible())
        << "the tray menu carries \"Выход\"";
    {
        ModalAnswers about({ModalAnswers::Press(QMessageBox::Ok)});
        window_->N2Click();
        ASSERT_EQ(about.seen().size(), 1u);
        EXPECT_EQ(about.seen()[0].text.toStdString(), AboutText(true).toStdString());
    }
    window_->close();
    EXPECT_FALSE(window_->isVisible());
    EXPECT_FALSE(closed_);
    EXPECT_TRUE(life_->listener()->running());

    tray_->TrayIcon2MouseUp();
    EXPECT_TRUE(window_->isVisible());
    EXPECT_FALSE(window_->isMinimized());

    // Minimising puts it into the tray too.
    window_->showMinimized();
    EXPECT_TRUE(PumpUntil([&] { return !window_->isVisible(); }));
    tray_->TrayIcon2MouseUp();
    EXPECT_TRUE(window_->isVisible());
    EXPECT_FALSE(window_->isMinimized());
}

TEST_F(MainWindowTest, WithoutATrayTheCloseBoxOnlyMinimises) {
    WriteTwoTopics();
    StartWindow({.tray = false});
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
    window_->close();
    // Still a window the taskbar can bring back; the program goes on.
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(window_->isMinimized());
    EXPECT_FALSE(closed_);
    EXPECT_TRUE(life_->listener()->running());

    // With no tray menu, the main menu offers the way out, and About says so.
    ASSERT_TRUE(Child<QAction>(*window_, "exitMenuItem")->isVisible());
    {
        ModalAnswers about({ModalAnswers::Press(QMessageBox::Ok)});
        window_->N2Click();
        ASSERT_EQ(about.seen().size(), 1u);
        EXPECT_EQ(about.seen()[0].text.toStdString(), AboutText(false).toStdString());
    }
    Child<QAction>(*window_, "exitMenuItem")->trigger();
    EXPECT_TRUE(PumpUntil([&] { return closed_; }));
    EXPECT_FALSE(life_->listener()->running());
}

TEST_F(MainWindowTest, ExitAbandonsTheRequestUnderWayAndSavesTheList) {
    WriteTwoTopics();
    StartWindow();
    ListView1()->setCurrentItem(Row(1));
    window_->BitBtn5Click();  // changes the list without writing the file
    CheckerTopic slow{kNotebook, "90"};
    slow.countDelay = std::chrono::seconds(60);
    SetTopic(1345, slow);
    const std::size_t before = ListenerRequests();
    window_->BitBtn4Click();
    ASSERT_TRUE(PumpUntil([&] { return ListenerRequests() > before; }));
    // The listener is inside the pass, waiting for an answer that will not come
    // in time: the exit does not wait for it.
    window_->N1Click();
    EXPECT_FALSE(closed_) << "the closing runs from the event loop, not inside the handler";
    ASSERT_TRUE(PumpUntil([&] { return closed_; }, std::chrono::seconds(20)));
    EXPECT_FALSE(life_->listener()->running());
    EXPECT_EQ(ListenerRequests(), before + 1) << "no further request after the exit";
    const std::string posts = PostsFile().value_or("");
    ASSERT_EQ(posts.size(), 2 * kRecord);
    EXPECT_EQ(Get32(posts, 263), 75u);
    EXPECT_EQ(posts[kRecord + 539], 4) << "the own reply counted before the exit";
    EXPECT_EQ(ListView1()->topLevelItemCount(), 0);
    std::lock_guard lock(window_->watch().watchLock);
    EXPECT_EQ(window_->watch().posts.count(), 0u);
}

TEST_F(MainWindowTest, AnEndWithoutExitStillStopsTheListenerAndSavesTheList) {
    // As when an error ends the event loop: the window goes without "Выход".
    WriteTwoTopics();
    StartWindow();
    ListView1()->setCurrentItem(Row(1));
    window_->Button1Click();  // changes the list without writing the file
    const std::shared_ptr<ThreadControl> listener = life_->listener()->listenerThread->Control();
    EndProgram();
    EXPECT_TRUE(listener->Finished());
    const std::string posts = PostsFile().value_or("");
    ASSERT_EQ(posts.size(), 2 * kRecord);
    EXPECT_EQ(posts[kRecord + 539], 0);
}

// Every way an exit reaches the window runs the one closing sequence, from
// the event loop, once: the own reply counted before it is in posts.dat.
struct ExitRequestCase {
    const char* name;
    std::function<void(Program&)> ask;
};

class ExitRequestTest : public MainWindowTest,
                        public ::testing::WithParamInterface<ExitRequestCase> {};

TEST_P(ExitRequestTest, RunsTheClosingSequenceOnce) {
    WriteTwoTopics();
    StartWindow({.watchSignals = true, .tray = std::nullopt});
    ListView1()->setCurrentItem(Row(0));
    window_->BitBtn5Click();  // changes the list without writing the file
    GetParam().ask(*program_);
    EXPECT_EQ(closings_, 0) << "the closing runs from the event loop, not inside the request";
    ASSERT_TRUE(PumpUntil([&] { return closed_; }));
    // Whatever else was queued runs now and must find nothing to do.
    PumpUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(closings_, 1);
    const std::string posts = PostsFile().value_or("");
    ASSERT_EQ(posts.size(), 2 * kRecord);
    EXPECT_EQ(posts[539], 1);
    EXPECT_FALSE(life_->listener()->running());
}

INSTANTIATE_TEST_SUITE_P(
    Requests, ExitRequestTest,
    ::testing::Values(ExitRequestCase{"Sigterm", [](Program&) { ::raise(SIGTERM); }},
                      ExitRequestCase{"Sigint", [](Program&) { ::raise(SIGINT); }},
                      ExitRequestCase{"Sighup", [](Program&) { ::raise(SIGHUP); }},
                      ExitRequestCase{
                          "TrayMenuExit",
                          [](Program& p) { Child<QAction>(p.tray.menu(), "N1")->trigger(); }},
                      // A session manager ends the program with a Quit event to the application.
                      ExitRequestCase{"SessionManagerQuit",
                                      [](Program&) {
                                          QEvent quit(QEvent::Quit);
                                          QCoreApplication::sendEvent(qApp, &quit);
                                      }},
                      ExitRequestCase{"TwoInARow",
                                      [](Program& p) {
                                          p.window.N1Click();
                                          ::raise(SIGTERM);
                                          p.window.N1Click();
                                      }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, NothingWritesTheFilesAfterTheClosingSequence) {
    WriteTwoTopics();
    StartWindow();
    ListView1()->setCurrentItem(Row(0));
    CloseWindow();
    const std::optional<std::string> posts = PostsFile();
    const std::optional<std::string> setup = ReadFile(Path("setup.dat"));
    ASSERT_EQ(posts.value_or("").size(), 2 * kRecord);

    // What a notice click or a command delivered with "Выход" would do next.
    EXPECT_NE(window_->SavePosts(), 0);
    window_->BitBtn3Click();
    window_->BitBtn5Click();
    window_->ListView1DblClick();
    EXPECT_EQ(PostsFile(), posts) << "the emptied list must not replace posts.dat";
    EXPECT_EQ(ReadFile(Path("setup.dat")), setup);
}

// The closing save of a list that is empty by then: it takes deleted topics
// out of posts.dat, and makes or touches no file for a list that never had any.
struct EmptyAtCloseCase {
    const char* name;
    std::optional<std::string> posts;  // at start; nothing: no file
    bool deleteAll;                    // every topic deleted with "Удалить пост"
    std::optional<std::string> after;
};

void PrintTo(const EmptyAtCloseCase& c, std::ostream* out) {
    *out << c.name;
}

class EmptyAtCloseTest : public MainWindowTest,
                         public ::testing::WithParamInterface<EmptyAtCloseCase> {};

TEST_P(EmptyAtCloseTest, TheClosingSaveWritesOnlyWhatTheListHadToRemove) {
    const EmptyAtCloseCase& c = GetParam();
    WriteSetup(Setup());
    if (c.posts) WriteFile(Path("posts.dat"), *c.posts);
    SetTopic(1345, {kNotebook, "75"});
    struct stat was {};
    if (c.posts) {
        ASSERT_EQ(::stat(Path("posts.dat").c_str(), &was), 0);
    }
    StartWindow();
    ASSERT_TRUE(window_->started());
    while (c.deleteAll && ListView1()->topLevelItemCount() > 0) {
        ListView1()->setCurrentItem(Row(0));
        ModalAnswers yes({ModalAnswers::Press(QMessageBox::Yes)});
        window_->BitBtn2Click();
        ASSERT_EQ(yes.seen().size(), 1u);
    }
    CloseWindow();

    EXPECT_EQ(PostsFile(), c.after);
    if (c.posts && c.after == c.posts) {
        struct stat is {};
        ASSERT_EQ(::stat(Path("posts.dat").c_str(), &is), 0);
        EXPECT_EQ(is.st_ino, was.st_ino) << "the file was replaced";
    }
}

INSTANTIATE_TEST_SUITE_P(, EmptyAtCloseTest,
                         ::testing::Values(
                             // A first start in a new folder that adds nothing and ends.
                             EmptyAtCloseCase{"AFirstStartThatAddsNothingMakesNoFile", std::nullopt,
                                              false, std::nullopt},
                             EmptyAtCloseCase{"AListLoadedFromAnEmptyFileLeavesItAsItIs",
                                              std::string(), false, std::string()},
                             EmptyAtCloseCase{
                                 "AnEmptiedListEmptiesTheFile",
                                 RecordBytes({kNotebook, 16, 1345, 75, 75, "", 45365.5, 0, 0}),
                                 true, std::string()}),
                         [](const auto& info) { return std::string(info.param.name); });

// "-1" in the proxy port cell reads as 4294967295; with no proxy host it
// must not stop the checking.
TEST_F(MainWindowTest, AProxyPortOutOfRangeWithoutAProxyHostIsIgnored) {
    SetupBytes setup = Setup();
    setup.proxyPort = 4294967295u;
    WriteSetup(setup);
    WritePosts({{kNotebook, 16, 1345, 75, 75, "", 45365.5, 0, 0}});
    SetTopic(1345, {kNotebook, "76"});
    StartWindow();
    EXPECT_GT(ListenerRequests(), 0u);
    std::lock_guard lock(window_->watch().watchLock);
    EXPECT_EQ(Post(0).replies, 76);
    EXPECT_EQ(Post(0).isNew, 1);
}

// A keyring that takes the write and never answers, as one waiting for an
// unlock prompt nobody sees; like the desktop's, it waits in a local loop.
class SilentStore : public MemoryCredentialStore {
public:
    bool WritePassword(const std::string&, const std::string&) override {
        ++writes;
        QEventLoop wait;
        waiting_ = &wait;
        QTimer::singleShot(std::chrono::minutes(5), &wait, &QEventLoop::quit);
        wait.exec(QEventLoop::ExcludeUserInputEvents);
        waiting_ = nullptr;
        return false;
    }
    void Abandon() override {
        ++abandons;
        if (waiting_) waiting_->quit();
    }
    std::atomic<int> writes{0};
    int abandons = 0;

private:
    QEventLoop* waiting_ = nullptr;
};

TEST_F(MainWindowTest, AnExitWhileSavingToASilentKeyringDoesNotWaitForIt) {
    WriteTwoTopics();
    SilentStore store;
    StartWindow({.watchSignals = true, .tray = std::nullopt, .store = &store});
    window_->settingsGrid().setValue(SettingsGrid::ProxyUser, "bob");
    window_->settingsGrid().setValue(SettingsGrid::ProxyPassword, "pw");
    std::thread outside([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (store.writes.load() == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ::kill(::getpid(), SIGTERM);
    });
    window_->BitBtn3Click();  // "Сохранить настройки"
    outside.join();
    EXPECT_EQ(store.writes.load(), 1);
    EXPECT_EQ(store.abandons, 1);
    ASSERT_TRUE(PumpUntil([&] { return closed_; }));
    {
        std::lock_guard lock(window_->watch().watchLock);
        EXPECT_STREQ(window_->watch().settings.proxyPassword, "pw") << "kept for this run";
    }
    const std::string setup = ReadFile(Path("setup.dat")).value_or("");
    ASSERT_EQ(setup.size(), 2442u);
    EXPECT_EQ(FieldAt(setup, 2242, 100), "bob");
    EXPECT_EQ(setup.substr(2342, 100), std::string(100, '\0')) << "the password is never written";
}

TEST_F(MainWindowTest, SigintDuringAModalBoxClosesTheBoxFirst) {
    WriteTwoTopics();
    StartWindow({.watchSignals = true, .tray = std::nullopt});
    // The About box stays open until the signal closes it.
    ModalAnswers answers({[](QWidget*) { ::raise(SIGINT); }});
    window_->N2Click();
    ASSERT_EQ(answers.seen().size(), 1u);
    const ModalAnswers::Seen& box = answers.seen()[0];
    EXPECT_EQ(box.caption, QStringLiteral("Информация"));
    EXPECT_EQ(box.icon, QMessageBox::Information);
    EXPECT_TRUE(box.text.startsWith("Vigilo 0.41\n")) << box.text.toStdString();
    EXPECT_FALSE(box.owned);
    ASSERT_TRUE(PumpUntil([&] { return closed_; }));
    EXPECT_EQ(PostsFile()->size(), 2 * kRecord);
}

}  // namespace
}  // namespace vigilo::test
