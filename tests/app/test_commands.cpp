/*
 * Drives the main window's commands through their slots or synthesized mouse events and checks
 * four outcomes: the rows shown, the records in memory, the bytes of the saved file and the
 * requests the checker received. A fixture writes three topics, starts the window and keeps a copy
 * of the list file, so a test can prove that a command changed nothing. Commands that open modal
 * windows block until they are answered, so the answers are queued before the slot is called. The
 * record list is shared with the watching side, so tests take its lock when they count, search or
 * change records directly.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <QComboBox>
#include <QCursor>
#include <QDateTime>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "app/PostRowText.h"
#include "tests/app/AppFixture.h"
#include "tests/support/ModalAnswers.h"
#include "tests/support/QtApp.h"
#include "tests/support/RefusingPort.h"
#include "tests/support/Widgets.h"
#include "watch/DateTime.h"
#include "watch/ForumSections.h"
#include "watch/SettingsGrid.h"

namespace vigilo::test {
namespace {

// The window's commands on the fixture's three watched topics.
class CommandsTest : public AppFixture {
protected:
    // The topics are written before the window starts, because the window fills its list from
    // them. The snapshot is taken after the start, so later comparisons are against the file as
    // the running program left it. A failed assertion here keeps the test body from running on a
    // half-built list.
    void SetUp() override {
        AppFixture::SetUp();
        WriteThreeTopics();
        StartWindow();
        ASSERT_EQ(ListView1()->topLevelItemCount(), 3);
        postsBefore_ = PostsFile().value_or("");
        ASSERT_EQ(postsBefore_.size(), 3 * kRecord);
    }

    // The add command, with the dialog filled in and OK pressed, and any
    // message box after it answered with OK. What the modal windows looked like.
    std::vector<ModalAnswers::Seen> Add(const QString& number, int section,
                                        const QString& session) {
        // Answers are used in the order the modal windows appear: the first fills in the dialog
        // and the second presses OK on a message box. An add that succeeds shows only the dialog
        // and leaves the second answer unused, and the count of unanswered windows must still be 0
        // then.
        ModalAnswers answers({[&](QWidget*) {
                                  Child<QLineEdit>(*dialog_, "Edit1")->setText(number);
                                  Child<QComboBox>(*dialog_, "ComboBox1")->setCurrentIndex(section);
                                  Child<QLineEdit>(*dialog_, "Edit2")->setText(session);
                                  Child<QPushButton>(*dialog_, "Button1")->click();
                              },
                              ModalAnswers::Press(QMessageBox::Ok)});
        // Returns only after the dialog and any message box have closed, so the windows recorded
        // below are complete.
        window_->BitBtn1Click();
        EXPECT_EQ(answers.unanswered(), 0);
        return answers.seen();
    }

    QTreeWidgetItem* Row(int i) const { return ListView1()->topLevelItem(i); }
    void Select(int i) const { ListView1()->setCurrentItem(Row(i)); }
    // Counts the records rather than the rows, under the lock that guards the list. Comparing both
    // counts catches a row without a record and the reverse.
    std::size_t Listed() {
        std::lock_guard lock(window_->watch().watchLock);
        return window_->watch().posts.count();
    }
    // A refused or cancelled add must leave no trace in any of the three places: the visible rows,
    // the records in memory and the saved bytes.
    void ExpectNothingAdded() {
        EXPECT_EQ(ListView1()->topLevelItemCount(), 3);
        EXPECT_EQ(Listed(), 3u);
        EXPECT_EQ(PostsFile().value_or(""), postsBefore_);
    }

    // The whole list file as it stood after the window started, three records long.
    std::string postsBefore_;
};

// The text is expected as plain text, so whatever a message contains is not read as markup. The
// box has no owner window and is therefore expected to be modal for the whole application.
void ExpectErrorBox(const ModalAnswers::Seen& box, const QString& text) {
    EXPECT_TRUE(box.messageBox);
    EXPECT_EQ(box.caption, QStringLiteral("Ошибка"));
    EXPECT_EQ(box.text, text);
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.format, Qt::PlainText);
    EXPECT_FALSE(box.owned);
    EXPECT_EQ(box.modality, Qt::ApplicationModal);
}

TEST_F(CommandsTest, AddingAWatchedNumberAsksNothing) {
    // The same number in another section is the same topic.
    const auto seen = Add("1345", 0, "");
    // Entry 0 is the add dialog and entry 1 the message box; the assertion also protects the index
    // below. The empty request list that follows proves that the duplicate is found before the
    // checker is contacted.
    ASSERT_EQ(seen.size(), 2u);
    ExpectErrorBox(seen[1], QStringLiteral("Этот пост уже занесён в список слежения!"));
    EXPECT_TRUE(WindowRequests().empty());
    ExpectNothingAdded();
}

// The form holds a number that is not in the list and a chosen section, so closing it instead of
// pressing the button is what prevents the add. One queued answer is enough, as no message box may
// follow.
TEST_F(CommandsTest, ClosingTheDialogAddsNothing) {
    ModalAnswers answers({[&](QWidget*) {
        Child<QLineEdit>(*dialog_, "Edit1")->setText("4242");
        Child<QComboBox>(*dialog_, "ComboBox1")->setCurrentIndex(0);
        dialog_->close();
    }});
    window_->BitBtn1Click();
    EXPECT_EQ(answers.seen().size(), 1u);
    EXPECT_TRUE(WindowRequests().empty());
    ExpectNothingAdded();
}

// One way the checker can fail an add: what it serves for the topic, the message the user must
// see, and how far the command gets.
struct FailedAdd {
    const char* name;
    CheckerTopic topic;
    const char* message;
    // Requests sent before the command gives up: 1 if the title already fails, 2 if the title is
    // accepted and the count fails.
    std::size_t requests;
};

class FailedAddTest : public CommandsTest, public ::testing::WithParamInterface<FailedAdd> {};

// The checker keys topics by an unsigned number, so -777 is registered as 4294966519, while the
// query and the message must both carry the signed form. The title is asked first and the count
// second, and a failure at either step ends the command.
TEST_P(FailedAddTest, ShowsItsMessageAndAddsNothing) {
    const FailedAdd& c = GetParam();
    // A negative number is sent and shown as such.
    SetTopic(static_cast<uint32_t>(-777), c.topic);
    const auto seen = Add("-777", 3, "");
    ASSERT_EQ(seen.size(), 2u);
    ExpectErrorBox(seen[1], QString::fromUtf8(c.message));
    const auto requests = WindowRequests();
    // An assertion rather than an expectation, because the lines below index into the list.
    ASSERT_EQ(requests.size(), c.requests);
    EXPECT_EQ(requests[0].query, "post_id=-777&name");
    if (c.requests > 1) {
        EXPECT_EQ(requests[1].query, "post_id=-777&how_many");
    }
    ExpectNothingAdded();
}

// Used when a request fails or its status is not a success. The other message is for answers that
// arrive but whose content does not describe a topic.
const char* const kUnreachable = "Невозможно подключиться к сайту форума!";
const char* const kMissing = "Пост с ID=-777 не существует!";

// The braces give the title, the count and then the status of each of the two answers. A redirect
// counts as a failure and is not followed. An empty title stops before the count is asked. The
// count must be a bare number: "5" followed by a line break is refused, although blanks and line
// breaks around a title are tolerated.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, FailedAddTest,
    ::testing::Values(FailedAdd{"TitleNotFound", {"T", "5", 404, 200}, kUnreachable, 1},
                      FailedAdd{"TitleRedirected", {"T", "5", 302, 200}, kUnreachable, 1},
                      FailedAdd{"CountServerError", {"T", "5", 200, 500}, kUnreachable, 2},
                      FailedAdd{"EmptyTitle", {"", "5"}, kMissing, 1},
                      FailedAdd{"CountMinusOne", {"T", "-1"}, kMissing, 2},
                      FailedAdd{"CountNotANumber", {"T", "abc"}, kMissing, 2},
                      FailedAdd{"CountWithLineBreak", {"T", "5\n"}, kMissing, 2}),
    [](const ::testing::TestParamInfo<FailedAdd>& info) { return std::string(info.param.name); });

TEST_F(CommandsTest, AddingWhileTheCheckerCannotBeReached) {
    // The address is changed in the grid and takes effect through the save command, so that
    // command has to run before the add.
    RefusingPort refusing;
    window_->settingsGrid().setValue(SettingsGrid::CheckerUrl,
                                     QString::fromStdString(refusing.url("/forums/post_test.php")));
    window_->BitBtn3Click();
    const auto seen = Add("4242", 0, "");
    ASSERT_EQ(seen.size(), 2u);
    ExpectErrorBox(seen[1], QString::fromUtf8(kUnreachable));
    EXPECT_EQ(ListView1()->topLevelItemCount(), 3);
    EXPECT_EQ(Listed(), 3u);
}

TEST_F(CommandsTest, AddingGivesUpOnACheckerThatNeverAnswers) {
    // The checker takes the title request and holds it for good. The shape of
    // the override cursor is read as the request arrives: the window's thread
    // set it before sending and is held inside the request until it gives up.
    LocalHttpServer silent;
    // The handler runs on a different thread from the one that checks the result, so the shape is
    // written and read under this mutex.
    std::mutex mutex;
    // Stays empty if no matching request arrived, which keeps that case apart from a request that
    // came while the ordinary arrow was shown.
    std::optional<Qt::CursorShape> cursorWhileAsked;
    silent.setHandler([&](const LocalHttpServer::Request& request) {
        // The cursor is recorded just for requests that carry this agent name; whatever else
        // reaches the server is held without touching the result.
        if (request.header("User-Agent") == std::optional<std::string>("Quillmark Post")) {
            const QCursor* cursor = QGuiApplication::overrideCursor();
            std::lock_guard lock(mutex);
            cursorWhileAsked = cursor ? cursor->shape() : Qt::ArrowCursor;
        }
        return LocalHttpServer::Reply::Hang();
    });
    window_->settingsGrid().setValue(SettingsGrid::CheckerUrl,
                                     QString::fromStdString(silent.url("/forums/post_test.php")));
    window_->BitBtn3Click();
    // With no override cursor beforehand, the one recorded during the request must have been set
    // by the command.
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // Read while the error box is open: the wait cursor has to be gone before the user is asked to
    // click. An empty value would mean that the box never appeared.
    std::optional<bool> cursorWithMessage;
    ModalAnswers answers({[&](QWidget*) {
                              Child<QLineEdit>(*dialog_, "Edit1")->setText("4242");
                              Child<QComboBox>(*dialog_, "ComboBox1")->setCurrentIndex(0);
                              Child<QPushButton>(*dialog_, "Button1")->click();
                          },
                          [&](QWidget* box) {
                              cursorWithMessage = QGuiApplication::overrideCursor() != nullptr;
                              box->close();
                          }});
    // A steady clock, so that a change of the system time cannot distort the measured span.
    const auto start = std::chrono::steady_clock::now();
    window_->BitBtn1Click();
    const auto took = std::chrono::steady_clock::now() - start;

    ASSERT_EQ(answers.seen().size(), 2u);
    ExpectErrorBox(answers.seen()[1], QString::fromUtf8(kUnreachable));
    // One request's 10 s and the boxes; a second request would add 10 s more.
    EXPECT_LT(took, std::chrono::seconds(15));
    const auto asked = silent.requests();
    // A title request that timed out must end the command, so no count request follows it.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].query, "post_id=4242&name");
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(cursorWhileAsked, std::optional<Qt::CursorShape>(Qt::WaitCursor));
    }
    EXPECT_EQ(cursorWithMessage, std::optional<bool>(false));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    ExpectNothingAdded();
}

TEST_F(CommandsTest, AddsATopicWithTheCheckersTitleAndCount) {
    // Blanks and a line break around the title; "Заголовок темы" in Windows-1251.
    SetTopic(4242, {"  \xC7\xE0\xE3\xEE\xEB\xEE\xE2\xEE\xEA\x20\xF2\xE5\xEC\xFB\r\n", "17"});
    // One second of slack on either side brackets the moment at which the command stamps the row.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const auto seen = Add("4242", 14, "  \tsess-1  ");
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    ASSERT_EQ(seen.size(), 1u) << "no message box";

    ASSERT_EQ(ListView1()->topLevelItemCount(), 4);
    QTreeWidgetItem* row = Row(3);
    EXPECT_EQ(row->text(kColumnId), "4242");
    EXPECT_EQ(row->text(kColumnName), QStringLiteral("Заголовок темы"));
    // The section was chosen by its position, 14, and the row shows the title found at that
    // position.
    EXPECT_EQ(row->text(kColumnForum), QString::fromUtf8(forumSections[14].title));
    EXPECT_EQ(row->text(kColumnReplies), "17");
    const QDateTime shown =
        QDateTime::fromString(row->text(kColumnLastQuery), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    EXPECT_TRUE(shown.isValid()) << row->text(kColumnLastQuery).toStdString();
    // The row shows whole seconds, so the lower bound loses its milliseconds too: 10:00:04.600
    // becomes 10:00:04.000. Otherwise a correct time could seem to lie before it.
    EXPECT_GE(shown, before.addMSecs(-before.time().msec()));
    EXPECT_LE(shown, after);
    EXPECT_EQ(row->text(kColumnExpected), "0");
    EXPECT_EQ(row->text(kColumnSession), "sess-1");
    EXPECT_EQ(TmainWnd::RowImage(row), 0);
    // Equal cache keys mean the row carries the window's own first image, without comparing
    // pixels.
    EXPECT_EQ(row->icon(kColumnId).cacheKey(), window_->rowImages()[0].cacheKey());

    // The row and the record point at each other.
    SPostInfo* post = TmainWnd::RowPost(row);
    ASSERT_NE(post, nullptr);
    EXPECT_EQ(post->item, row);
    EXPECT_EQ(Listed(), 4u);

    const std::string posts = PostsFile().value_or("");
    ASSERT_EQ(posts.size(), 4 * kRecord);
    // The new record is appended, and the three before it keep every byte.
    EXPECT_EQ(posts.substr(0, 3 * kRecord), postsBefore_);
    const std::string_view added = std::string_view(posts).substr(3 * kRecord);
    EXPECT_EQ(FieldAt(added, 0, 255), "\xC7\xE0\xE3\xEE\xEB\xEE\xE2\xEE\xEA\x20\xF2\xE5\xEC\xFB");
    // The file holds 5 for the section at position 14, so the stored value is the section's own
    // number and not its place in the box. The number follows at 259, the count at 263 and the
    // session, trimmed of its blanks, at 271.
    EXPECT_EQ(Get32(added, 255), 5u);
    EXPECT_EQ(Get32(added, 259), 4242u);
    EXPECT_EQ(Get32(added, 263), 17u);
    EXPECT_EQ(Get32(added, 267), 0u);
    EXPECT_EQ(FieldAt(added, 271, 255), "sess-1");
    EXPECT_EQ(added[538], 0);
    EXPECT_EQ(added[539], 0);

    const auto requests = WindowRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].query, "post_id=4242&name");
    EXPECT_EQ(requests[1].query, "post_id=4242&how_many");
    EXPECT_EQ(requests[0].header("Accept"), std::optional<std::string>("text/plain"));
}

TEST_F(CommandsTest, DeleteAsksFirst) {
    Select(1);
    {
        // The block ends the life of this answerer before the one that says Yes is created for the
        // second attempt.
        ModalAnswers no({ModalAnswers::Press(QMessageBox::No)});
        window_->BitBtn2Click();
        ASSERT_EQ(no.seen().size(), 1u);
        const ModalAnswers::Seen& box = no.seen()[0];
        EXPECT_EQ(box.caption, QStringLiteral("Запрос"));
        EXPECT_EQ(box.text,
                  QStringLiteral("Вы уверены, что хотите перестать следить за этим постом?"));
        EXPECT_EQ(box.icon, QMessageBox::Question);
        EXPECT_FALSE(box.owned);
        EXPECT_EQ(box.modality, Qt::ApplicationModal);
        EXPECT_EQ(ListView1()->topLevelItemCount(), 3);
        EXPECT_EQ(Listed(), 3u);
    }

    ModalAnswers yes({ModalAnswers::Press(QMessageBox::Yes)});
    window_->BitBtn2Click();
    ASSERT_EQ(ListView1()->topLevelItemCount(), 2);
    EXPECT_EQ(Row(0)->text(kColumnId), "1345");
    EXPECT_EQ(Row(1)->text(kColumnId), "90012");
    {
        // Held just for the two reads of the shared list and released before the file is examined.
        std::lock_guard lock(window_->watch().watchLock);
        EXPECT_EQ(window_->watch().posts.count(), 2u);
        EXPECT_EQ(window_->watch().posts.FindById(2207), nullptr);
    }
    // Saved at once: a crash now must not bring the topic back.
    const std::string posts = PostsFile().value_or("");
    ASSERT_EQ(posts.size(), 2 * kRecord);
    EXPECT_EQ(Get32(posts, 259), 1345u);
    // Record i starts at i * kRecord, with its topic number 259 bytes in. The former third topic
    // has moved up to index 1.
    EXPECT_EQ(Get32(posts, kRecord + 259), 90012u);
}

TEST_F(CommandsTest, TheAdditionsTimeIsTakenOnceTheAnswersAreIn) {
    CheckerTopic slow{"T", "17"};
    // Delaying the count alone separates the two possible moments: a time taken at the start, or
    // after the title, would fall about two seconds too early.
    slow.countDelay = std::chrono::seconds(2);
    SetTopic(4242, slow);
    // A point in time as a number of days, like lastQuery. Two seconds are about 0.000023 of a
    // day, so the difference is scaled back to seconds below, and the 1.9 leaves a tenth of a
    // second for rounding.
    const double asked = NowAsDateTime();
    ASSERT_EQ(Add("4242", 0, "").size(), 1u) << "no message box";
    std::lock_guard lock(window_->watch().watchLock);
    const SPostInfo* added = window_->watch().posts.FindById(4242);
    ASSERT_NE(added, nullptr);
    // The count came two seconds after the command began (a day is 86,400 s).
    EXPECT_GE((added->lastQuery - asked) * 86400.0, 1.9);
}

// An exit asked while the window waits for one of the add command's answers
// gives the request up at once and ends the command as if it were cancelled.
struct ExitWhileAdding {
    const char* name;
    bool titleHangs;  // otherwise the count does
};

// Has a fixture of its own because the window must be started with signal watching on, which turns
// the termination signal into an orderly exit. Left at its default action, the signal would end
// the test process itself.
class ExitWhileAddingTest : public AppFixture,
                            public ::testing::WithParamInterface<ExitWhileAdding> {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        WriteSetup(Setup());
        WritePosts({{kNotebook, 16, 1345, 75, 75, "", 45365.5, 0, 0}});
        SetTopic(1345, {kNotebook, "75"});
        StartWindow({.watchSignals = true, .tray = std::nullopt});
    }
};

TEST_P(ExitWhileAddingTest, AbandonsTheRequestAndAddsNothing) {
    // Five minutes is far beyond the request's own limit of ten seconds. If the exit did not cut
    // the request short, that limit would bring up an error box, which the count of seen windows
    // would reveal.
    CheckerTopic hanging{"T", "17"};
    (GetParam().titleHangs ? hanging.titleDelay : hanging.countDelay) = std::chrono::minutes(5);
    SetTopic(4242, hanging);
    // With the title held, one request is outstanding; with the count held, the title has been
    // answered and the second request is the one waiting.
    const std::size_t expectedRequests = GetParam().titleHangs ? 1 : 2;
    // The termination signal comes from outside while the window's thread
    // is held inside the request.
    std::thread outside([&] {
        // If the expected request never comes, the signal is still sent after 20 seconds, so the
        // test fails on its counts instead of waiting without end.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (WindowRequests().size() < expectedRequests && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ::kill(::getpid(), SIGTERM);
    });
    ModalAnswers answers({[&](QWidget*) {
        Child<QLineEdit>(*dialog_, "Edit1")->setText("4242");
        Child<QComboBox>(*dialog_, "ComboBox1")->setCurrentIndex(0);
        Child<QPushButton>(*dialog_, "Button1")->click();
    }});
    window_->BitBtn1Click();
    // Joined before the first assertion that could leave the function, since destroying a running
    // thread object terminates the process and the thread refers to locals here.
    outside.join();

    EXPECT_EQ(answers.seen().size(), 1u) << "no error box after the dialog";
    EXPECT_EQ(WindowRequests().size(), expectedRequests);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(ListView1()->topLevelItemCount(), 1);
    // The closing follows from the event loop; the list is saved as it was.
    ASSERT_TRUE(PumpUntil([&] { return closed_; }));
    const std::string posts = PostsFile().value_or("");
    ASSERT_EQ(posts.size(), kRecord);
    EXPECT_EQ(Get32(posts, 259), 1345u);
}

INSTANTIATE_TEST_SUITE_P(Requests, ExitWhileAddingTest,
                         ::testing::Values(ExitWhileAdding{"WhileTheTitleIsAsked", true},
                                           ExitWhileAdding{"WhileTheCountIsAsked", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandsTest, CommandsOnTheSelectedRowNeedOne) {
    ListView1()->clearSelection();
    // Created without answers; its list of seen windows must stay empty, so not even the delete
    // question may appear.
    ModalAnswers none;
    window_->BitBtn2Click();
    window_->BitBtn5Click();
    window_->Button1Click();
    EXPECT_TRUE(none.seen().empty());
    EXPECT_EQ(ListView1()->topLevelItemCount(), 3);
    // The middle topic starts with 2 expected replies. Neither adding one nor resetting may have
    // reached it.
    EXPECT_EQ(Row(1)->text(kColumnExpected), "2");
}

TEST_F(CommandsTest, OwnRepliesCountAndReset) {
    Select(0);
    for (int i = 0; i < 3; ++i) window_->BitBtn5Click();
    EXPECT_EQ(Row(0)->text(kColumnExpected), "3");
    EXPECT_EQ(TmainWnd::RowPost(Row(0))->expected, 3);
    // 3 + 253 = 256, one more than a byte can hold, so the cell and the record must both wrap to
    // 0.
    for (int i = 0; i < 253; ++i) window_->BitBtn5Click();
    // 256 in all: an unsigned byte comes back to 0.
    EXPECT_EQ(Row(0)->text(kColumnExpected), "0");
    EXPECT_EQ(TmainWnd::RowPost(Row(0))->expected, 0);

    // This topic starts at 2, so the reset to 0 is a visible change.
    Select(1);
    window_->Button1Click();
    EXPECT_EQ(Row(1)->text(kColumnExpected), "0");
    EXPECT_EQ(TmainWnd::RowPost(Row(1))->expected, 0);
    // Neither command writes the file.
    EXPECT_EQ(PostsFile().value_or(""), postsBefore_);
}

TEST_F(CommandsTest, OwnReplyCommandsLeaveADeletedTopicAlone) {
    {
        // Record and cell are set separately, as changing one does not update the other here.
        // Starting from 4, an addition would give 5 and a reset 0, so neither could pass
        // unnoticed.
        std::lock_guard lock(window_->watch().watchLock);
        TmainWnd::RowPost(Row(2))->expected = 4;
    }
    Row(2)->setText(kColumnExpected, "4");
    Select(2);
    window_->BitBtn5Click();
    window_->Button1Click();
    EXPECT_EQ(Row(2)->text(kColumnExpected), "4");
    EXPECT_EQ(TmainWnd::RowPost(Row(2))->expected, 4);
}

TEST_F(CommandsTest, CheckNowStartsAPassAtOnce) {
    // The wait after the first pass is an hour long.
    const std::size_t before = ListenerRequests();
    window_->BitBtn4Click();
    // Five seconds is far shorter than the hour's wait, so a new request in that time must come
    // from the command.
    EXPECT_TRUE(PumpUntil([&] { return ListenerRequests() > before; }, std::chrono::seconds(5)));
}

TEST_F(CommandsTest, DoubleClickWithNoSelectedRowDoesNothing) {
    ListView1()->clearSelection();
    ListView1()->setCurrentItem(nullptr);
    QWidget* viewport = ListView1()->viewport();
    // The point lies near the lower edge of the view, away from the rows. The first topic, still
    // unseen, must keep its mark and its image.
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, QPoint(20, viewport->height() - 5));
    EXPECT_EQ(TmainWnd::RowPost(Row(0))->isNew, 1);
    EXPECT_EQ(TmainWnd::RowImage(Row(0)), 1);
    EXPECT_EQ(PostsFile().value_or(""), postsBefore_);
}

TEST_F(CommandsTest, DoubleClickOnADeletedTopicDoesNothing) {
    const QRect rect = ListView1()->visualItemRect(Row(2));
    QWidget* viewport = ListView1()->viewport();
    // A plain click first makes the row current, as it would for a user; the assertion below
    // confirms it before the lack of effect is taken to mean anything.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, rect.center());
    ASSERT_EQ(ListView1()->currentItem(), Row(2));
    EXPECT_EQ(PostsFile().value_or(""), postsBefore_);
    // A page that would have opened is given a moment to show up.
    PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(BrowserCalls().empty());
}

TEST_F(CommandsTest, DoubleClickOnTheOnlyUnseenTopicOpensItAndMarksItSeen) {
    // Brings the tray in line with the list first, so the later change to the quiet images is
    // caused by the double click.
    window_->UpdateTrayIcon();
    ASSERT_EQ(tray_->animation().images(), TrayAnimation::Images::Attention);
    ASSERT_EQ(TmainWnd::RowImage(Row(0)), 1);

    // The selected row counts, not the one under the mouse.
    Select(0);
    QWidget* viewport = ListView1()->viewport();
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, QPoint(20, viewport->height() - 5));

    EXPECT_EQ(TmainWnd::RowImage(Row(0)), 0);
    EXPECT_EQ(Row(0)->icon(kColumnId).cacheKey(), window_->rowImages()[0].cacheKey());
    EXPECT_EQ(tray_->animation().images(), TrayAnimation::Images::Quiet);
    const std::string posts = PostsFile().value_or("");
    ASSERT_EQ(posts.size(), 3 * kRecord);
    // Byte 538 of the first record is the unseen mark. The comparisons below cover what precedes
    // it and the other two records.
    EXPECT_EQ(posts[538], 0);
    // Nothing else of the topic changed.
    EXPECT_EQ(posts.substr(0, 538), postsBefore_.substr(0, 538));
    EXPECT_EQ(posts.substr(kRecord), postsBefore_.substr(kRecord));

    ASSERT_TRUE(WaitForBrowserCalls(1));
    EXPECT_EQ(
        BrowserCalls(),
        std::vector<std::string>{"http://forum.example/forums/index.php?act=ST&t=1345&f=16&st=40"});
}

TEST_F(CommandsTest, SaveSettingsTakesTheGridOver) {
    // Text that is not a number is replaced by 300, and the save writes the corrected value back
    // to the grid as well as to the file, where it sits at offset 1979.
    window_->settingsGrid().setValue(SettingsGrid::Interval, "abc");
    window_->BitBtn3Click();
    EXPECT_EQ(window_->settingsGrid().value(SettingsGrid::Interval), "300");
    const std::string setup = ReadFile(Path("setup.dat")).value_or("");
    ASSERT_EQ(setup.size(), 2442u);
    EXPECT_EQ(Get32(setup, 1979), 300u);
}

}  // namespace
}  // namespace vigilo::test
