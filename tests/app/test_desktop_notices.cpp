// Notices in the desktop's notification centre: the whole program in this
// process against a checker on 127.0.0.1, with Debian's dunst on a session
// bus and an Xvfb of the test's own, with a stand-in server that announces
// only what it is told to and records what it is sent, with a server that
// never answers and with none at all.

#include <gtest/gtest.h>

#include <QAction>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTreeWidget>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "tests/app/AppFixture.h"
#include "tests/support/DroppingPort.h"
#include "tests/support/ModalAnswers.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/QtApp.h"
#include "tests/support/XServer.h"
#include "watch/FieldText.h"

namespace vigilo::test {
namespace {

using namespace std::chrono_literals;

// The well-known bus name of the desktop's notification service. The tests use it to make the
// private bus, to occupy the name with a silent service and to ask whether the service was
// started.
const std::string kNotifications = "org.freedesktop.Notifications";
// Topic i gets the number 301 + i, so a topic's number can be recognised in the address of the
// opened page.
constexpr uint32_t kFirstTopic = 301;
// The reply count on file for each written topic. A checker that reports more than this makes the
// topic grow; one that reports the same leaves it unchanged.
constexpr int32_t kStored = 10;
// A title that is markup if nobody escapes it.
constexpr const char* kMarkupTitle = "A <b>bold</b> & C";

// What the checker says of a topic at the first pass: Grows is served as 12 against the stored 10,
// Deleted as -1.
enum class Change { Grows, Deleted };

// Text that is not a JSON object yields an empty object, so a malformed line shows up as failed
// comparisons of its fields and not as a crash.
QJsonObject Json(const std::string& line) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
}

// The usual order is to put a server on the bus, write the topics, start the program and then wait
// for answers. A server that is to be found at the first notice has to be ready before the start,
// and the files must be there because the program reads them as it starts.
class DesktopNoticesTest : public AppFixture {
protected:
    // Topics kFirstTopic onwards, named kMarkupTitle and "Topic N".
    void WriteTopics(const std::vector<Change>& changes) {
        WriteSetup(Setup());
        std::vector<TopicBytes> topics;
        for (std::size_t i = 0; i < changes.size(); ++i) {
            const uint32_t id = kFirstTopic + static_cast<uint32_t>(i);
            topics.push_back({Title(i), 3, id, kStored, kStored, "", 45365.5, 0, 0});
            // The count is served as text, as the checker would send it. The title matches the
            // stored one, so the count is what differs.
            SetTopic(id, {Title(i), changes[i] == Change::Grows ? "12" : "-1"});
        }
        WritePosts(topics);
    }
    // Index 0 has the title with markup in it; index 1 gives "Topic 1", index 2 "Topic 2" and so
    // on.
    static std::string Title(std::size_t i) {
        return i == 0 ? kMarkupTitle : "Topic " + std::to_string(i);
    }
    // The first topic has grown to `count` at the next pass.
    void GrowFirst(int count) {
        SetTopic(kFirstTopic, {Title(0), std::to_string(count)});
        // The checker is given its new count before the flag is raised, since the pass may begin
        // as soon as the lock is released. The flag spares the test the normal wait between
        // passes.
        std::lock_guard lock(window_->watch().watchLock);
        window_->watch().checkNow = 1;
    }

    // The program with the server on `bus_`; `ini` is vigilo.ini's text.
    void Start(const std::string& ini = "[notices]\nstyle=desktop\n") {
        // An empty text leaves the file unwritten, so the program runs with its defaults, which is
        // not the same as choosing a style.
        if (!ini.empty()) WriteFile(Path("vigilo.ini"), ini);
        Options options;
        // Applied to the program's environment at the start. It shortens the pause between notices
        // to a millisecond and points the program at the private bus, so the desktop of whoever
        // runs the tests is not involved.
        options.adjust = [this](Program::Environment& environment) {
            environment.notices.spacing = 1ms;
            environment.notificationServer = {NotificationServer::Sources::Bus::At,
                                              QString::fromStdString(bus_.address())};
        };
        StartWindow(options);
    }

    DesktopNoticeDisplay& display() const { return program_->desktopNotices; }
    // The number is a running total since the start, so a test waits for 1, then 2. A request that
    // found no server or timed out is counted too.
    bool Answered(int answers, std::chrono::milliseconds limit = 10s) const {
        return PumpUntil([&] { return display().answers() >= answers; }, limit);
    }
    // Looks at the first record under the list's lock; a mark of 0 means seen.
    bool FirstTopicSeen() const {
        std::lock_guard lock(window_->watch().watchLock);
        return window_->watch().posts.begin()->get()->isNew == 0;
    }

    PrivateSessionBus bus_{{kNotifications}};
};

// --- dunst ---------------------------------------------------------------------

class DunstNoticesTest : public DesktopNoticesTest {
protected:
    // Continues only once dunst is ready, so the program started later finds it on the bus.
    void SetUp() override {
        DesktopNoticesTest::SetUp();
        ASSERT_TRUE(dunst_.ready());
    }

    // What dunst held, closed into its history, newest first: each entry's
    // fields as plain values.
    std::vector<QJsonObject> Held() const {
        // Reading the history closes everything on show, so tests call this last, after their
        // checks on the number of notices shown. The pause gives dunst time to move the closed
        // entries into its history.
        EXPECT_TRUE(dunst_.CloseAll());
        QTest::qWait(200);
        const QJsonObject history = Json(dunst_.History());
        std::vector<QJsonObject> held;
        // The history's "data" is an array of arrays, with the entries in the first inner one.
        for (const QJsonValue entry : history.value("data").toArray().at(0).toArray()) {
            // Each field of an entry is wrapped in an object with its value under "data". For
            // example, {"summary": {"data": "X"}} becomes {"summary": "X"}.
            QJsonObject fields;
            const QJsonObject raw = entry.toObject();
            for (auto it = raw.begin(); it != raw.end(); ++it)
                fields.insert(it.key(), it.value().toObject().value("data"));
            held.push_back(fields);
        }
        return held;
    }

    // Declared before dunst, whose initialiser needs this display. Members are destroyed in
    // reverse order, so dunst goes before the X server it draws on.
    XServer x_;
    Dunst dunst_{bus_, x_.display()};
};

TEST_F(DunstNoticesTest, ANewReplyIsOneNoticeAndASecondReplyReplacesItsText) {
    WriteTopics({Change::Grows});
    Start();
    ASSERT_TRUE(Answered(1));
    // The program may have its answer a moment before dunst reports the notice as shown, hence the
    // wait here rather than a single look.
    EXPECT_TRUE(PumpUntil([&] { return dunst_.Shown() == 1; }));
    EXPECT_TRUE(hints_->hint_list().empty()) << "a card opened as well";

    GrowFirst(15);
    ASSERT_TRUE(Answered(2));
    EXPECT_EQ(dunst_.Shown(), 1) << "the topic has one notice";
    // The program's own record must agree with dunst: one id for the topic after two notices.
    EXPECT_EQ(display().shownIds().size(), 1u);

    const std::vector<QJsonObject> held = Held();
    ASSERT_EQ(held.size(), 1u);
    const QJsonObject notice = held.front();
    EXPECT_EQ(notice.value("appname").toString(), "Vigilo");
    EXPECT_EQ(notice.value("summary").toString(), "Новый ответ");
    EXPECT_EQ(notice.value("category").toString(), "im.received");
    EXPECT_EQ(notice.value("default_action_name").toString(), "default");
    // dunst reads markup: the title arrives escaped, as text.
    const QString body = notice.value("body").toString();
    EXPECT_TRUE(body.contains("\"A &lt;b&gt;bold&lt;/b&gt; &amp; C\"")) << body.toStdString();
    EXPECT_TRUE(body.contains("(15-й)")) << "the newest text: " << body.toStdString();
    // The rule that matches desktop-entry=vigilo wrote its mark.
    EXPECT_TRUE(notice.value("message").toString().startsWith("entry=vigilo|Новый ответ|"))
        << notice.value("message").toString().toStdString();
}

TEST_F(DunstNoticesTest, TheDefaultActionOpensThePageMarksTheTopicSeenAndSavesTheList) {
    WriteTopics({Change::Grows});
    Start();
    ASSERT_TRUE(Answered(1));
    ASSERT_TRUE(PumpUntil([&] { return dunst_.Shown() == 1; }));
    ASSERT_FALSE(FirstTopicSeen());
    const std::string before = PostsFile().value_or("");
    ASSERT_EQ(before.size(), kRecord);
    // Byte 538 of the record is the unseen mark. Seeing 1 here first makes the later 0 proof that
    // the action cleared it and saved the list.
    ASSERT_EQ(before[538], 1) << "the unseen mark is saved";

    ASSERT_TRUE(dunst_.DefaultAction());
    ASSERT_TRUE(PumpUntil([&] { return WaitForBrowserCalls(1); }, 10s));
    const std::vector<std::string> calls = BrowserCalls();
    ASSERT_EQ(calls.size(), 1u);
    // The address is searched for the topic's number, 301, and not compared whole, as the point is
    // which page opens.
    EXPECT_NE(calls[0].find(std::to_string(kFirstTopic)), std::string::npos) << calls[0];
    EXPECT_TRUE(FirstTopicSeen());
    // The bounds-checked access turns an empty or short file into a test failure instead of an
    // invalid read.
    EXPECT_EQ(PostsFile().value_or("").at(538), 0) << "posts.dat was saved with the mark gone";
    EXPECT_TRUE(PumpUntil([&] { return dunst_.Shown() == 0; }));
}

// The topic seen in the window: its notice leaves the notification centre.
struct SeenCase {
    // Becomes the last part of the test's name.
    const char* name;
    // A plain function pointer, so the lambdas below cannot capture anything and receive what they
    // act on as arguments.
    void (*see)(TmainWnd& window, TrayIcon& tray, QTreeWidget& list);
    std::size_t left;  // notices still shown of the two
};

class DunstWithdrawalTest : public DunstNoticesTest,
                            public ::testing::WithParamInterface<SeenCase> {};

// Both topics have a notice before the step is taken, so the test shows that the right number goes
// and also that the other topic's notice is left alone.
TEST_P(DunstWithdrawalTest, ATopicSeenInTheWindowTakesItsNoticeAway) {
    WriteTopics({Change::Grows, Change::Grows});
    Start();
    ASSERT_TRUE(Answered(2));
    ASSERT_TRUE(PumpUntil([&] { return dunst_.Shown() == 2; }));
    GetParam().see(*window_, *tray_, *ListView1());
    const int left = static_cast<int>(GetParam().left);
    EXPECT_TRUE(PumpUntil([&] { return dunst_.Shown() == left; })) << dunst_.Shown();
    // Waits on after the expected number is reached: a withdrawal of one notice too many could
    // come a little later and would be missed by the first check.
    QTest::qWait(200);
    EXPECT_EQ(dunst_.Shown(), left);
    // The ids the program still keeps must match what dunst shows, or later updates would address
    // notices that no longer exist.
    EXPECT_EQ(display().shownIds().size(), GetParam().left);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, DunstWithdrawalTest,
    ::testing::Values(SeenCase{"OpenedFromItsRow",
                               [](TmainWnd& window, TrayIcon&, QTreeWidget& list) {
                                   // The double-click command works on the current row, so the row
                                   // is selected before the slot is called.
                                   list.setCurrentItem(list.topLevelItem(0));
                                   window.ListView1DblClick();
                               },
                               1},
                      SeenCase{"AllMarkedSeen",
                               [](TmainWnd&, TrayIcon& tray, QTreeWidget&) {
                                   tray.markAllSeenItem().trigger();
                               },
                               0},
                      SeenCase{"TakenOffTheList",
                               [](TmainWnd& window, TrayIcon&, QTreeWidget& list) {
                                   list.setCurrentItem(list.topLevelItem(0));
                                   // The delete command asks a question and blocks on it, so the
                                   // answer has to be in place before the command is called.
                                   ModalAnswers yes({ModalAnswers::Press(QMessageBox::Yes)});
                                   window.BitBtn2Click();
                               },
                               1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DunstNoticesTest, ADeletedTopicsNoticeHasNoAction) {
    WriteTopics({Change::Deleted});
    Start();
    // A deletion also produces a notice and an answer, so the wait is the same as for a new reply.
    ASSERT_TRUE(Answered(1));
    ASSERT_TRUE(PumpUntil([&] { return dunst_.Shown() == 1; }));
    // dunst closes a notification whose default action it performed; one
    // without actions has none to perform and stays.
    ASSERT_TRUE(dunst_.DefaultAction());
    // Half a second for a wrong reaction to appear. Nothing is expected to change, so there is no
    // condition to wait for.
    QTest::qWait(500);
    EXPECT_EQ(dunst_.Shown(), 1);
    EXPECT_TRUE(BrowserCalls().empty());
    const std::vector<QJsonObject> held = Held();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held.front().value("summary").toString(), "Тема удалена");
    // The first letter is a Latin C, as on the card.
    EXPECT_EQ(held.front().value("body").toString(),
              "Cообщение \"A &lt;b&gt;bold&lt;/b&gt; &amp; C\" удалено на сервере. Правый клик "
              "закроет это окно.");
}

TEST_F(DunstNoticesTest, NoticesHeldWhileBusyAreReleasedAsOneSummaryThatLeadsToTheWindow) {
    // Twelve growing topics would give twelve notices, so a summary cannot be confused with single
    // notices let through.
    WriteTopics(std::vector<Change>(12, Change::Grows));
    const QDateTime later = QDateTime::currentDateTime().addSecs(3600);
    // Converting to a fixed offset makes the ISO text carry it, as in +03:00. A local time would
    // be written without one and leave the moment open to interpretation.
    Start("[notices]\nstyle=desktop\ndo-not-disturb-until=" +
          later.toOffsetFromUtc(later.offsetFromUtc()).toString(Qt::ISODate).toStdString() + "\n");
    // All twelve are held while not a single request has gone to the server, which shows that the
    // quiet period stops them before they are sent.
    ASSERT_EQ(program_->notices.held().count(), 12u);
    EXPECT_EQ(display().answers(), 0);
    // Hidden beforehand so that its being visible later can be credited to the notice's action.
    window_->hide();

    tray_->quietOffItem().trigger();
    ASSERT_TRUE(Answered(1));
    // Leaves time for further notices to go out, so that the count of 1 is not merely an early
    // look.
    QTest::qWait(300);
    EXPECT_EQ(display().answers(), 1) << "one summary, not twelve notices";
    ASSERT_TRUE(PumpUntil([&] { return dunst_.Shown() == 1; }));
    ASSERT_TRUE(dunst_.DefaultAction());
    EXPECT_TRUE(PumpUntil([&] { return window_->isVisible(); })) << "the window came forward";
    EXPECT_TRUE(BrowserCalls().empty());
}

// The checker's two notices share one key: the return replaces the loss
// still shown, and its action brings the window forward.
TEST_F(DunstNoticesTest, TheCheckersReturnReplacesItsLossAndLeadsToTheWindow) {
    // This port closes connections at once, so the very first pass already loses the checker.
    DroppingPort dead(DroppingPort::Mode::CloseAtOnce);
    SetupBytes setup = Setup();
    setup.checkerUrl = dead.url();
    // A short interval brings on the next pass soon, since this test does not raise the flag for
    // an immediate check.
    setup.interval = 1;
    WriteSetup(setup);
    WritePosts({{"One", 3, kFirstTopic, kStored, kStored, "", 45365.5, 0, 0}});
    // The count equals the stored 10, so the topic gives no notice of its own and the answers
    // counted below belong to the checker.
    SetTopic(kFirstTopic, {"One", std::to_string(kStored)});
    Start();
    ASSERT_TRUE(Answered(1, 20s));
    ASSERT_TRUE(PumpUntil([&] { return dunst_.Shown() == 1; }));
    // Kept so that the notice of the return can be compared with it: the same id means the old
    // notice was replaced and not joined by a second.
    const std::vector<uint32_t> lost = display().shownIds();

    {
        // The address is changed directly in the running settings, under the lock that guards
        // them, and a following pass then reaches the working checker.
        std::lock_guard lock(window_->watch().watchLock);
        SetFieldText(window_->watch().settings.checkerUrl, checker_->url("/forums/post_test.php"));
    }
    ASSERT_TRUE(Answered(2, 20s));
    EXPECT_EQ(dunst_.Shown(), 1) << "one notice for the checker";
    EXPECT_EQ(display().shownIds(), lost);
    window_->hide();
    ASSERT_TRUE(dunst_.DefaultAction());
    EXPECT_TRUE(PumpUntil([&] { return window_->isVisible(); })) << "the window came forward";
    EXPECT_TRUE(BrowserCalls().empty());

    const std::vector<QJsonObject> held = Held();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held.front().value("summary").toString(), "Связь с форумом восстановлена");
    EXPECT_EQ(held.front().value("body").toString(), "Связь со скриптом-чекером восстановлена");
}

// --- a stand-in server, a silent one, none ---------------------------------------

struct AnnouncedCase {
    // One set of capabilities a server may announce, with the form the title and the action list
    // must take in the request as a result.
    const char* name;
    // Separated by commas; empty for a server that announces nothing.
    const char* capabilities;
    const char* title;  // as the body quotes it
    bool actions;
};

class AnnouncedTest : public DesktopNoticesTest,
                      public ::testing::WithParamInterface<AnnouncedCase> {};

// Reads the request as the server received it, which dunst's history cannot show in full. Fields
// that do not depend on the capabilities are checked in every case, so a change made for one kind
// of server cannot slip into another.
TEST_P(AnnouncedTest, WhatTheServerIsSentFollowsWhatItAnnounces) {
    const AnnouncedCase& c = GetParam();
    // Created before the program starts, so the first notice already meets a server with these
    // capabilities.
    NotificationStandIn server(bus_, c.capabilities);
    ASSERT_TRUE(server.ready());
    WriteTopics({Change::Grows});
    Start();
    ASSERT_TRUE(Answered(1));
    const std::vector<std::string> calls = server.Calls();
    ASSERT_EQ(calls.size(), 1u);
    const QJsonObject notify = Json(calls[0]);
    EXPECT_EQ(notify.value("call").toString(), "Notify");
    EXPECT_EQ(notify.value("app").toString(), "Vigilo");
    EXPECT_EQ(notify.value("icon").toString(), "vigilo");
    EXPECT_EQ(notify.value("summary").toString(), "Новый ответ");
    // 0 asks for a new notification rather than a replacement, and the expiry of -1 leaves the
    // duration to the server.
    EXPECT_EQ(notify.value("replaces").toInt(), 0);
    EXPECT_EQ(notify.value("expiry").toInt(), -1);
    EXPECT_TRUE(notify.value("body").toString().startsWith(
        QStringLiteral("В сообщении \"%1\" появился новый (12-й) ответ.")
            .arg(QString::fromUtf8(c.title))))
        << notify.value("body").toString().toStdString();
    // Actions travel as a flat list of key and label pairs: "default" with an empty label for a
    // click on the notice itself, and "open" with a label for its button. A server without actions
    // must get an empty list.
    const QJsonArray actions =
        c.actions ? QJsonArray{"default", "", "open", "Открыть"} : QJsonArray{};
    EXPECT_EQ(notify.value("actions").toArray(), actions);
    const QJsonObject hints = notify.value("hints").toObject();
    EXPECT_EQ(hints.value("desktop-entry").toString(), "vigilo");
    EXPECT_EQ(hints.value("category").toString(), "im.received");
    EXPECT_FALSE(hints.contains("sound-name")) << "the program plays the sound itself";
    EXPECT_TRUE(hints_->hint_list().empty());
}

// The four combinations of two capabilities. They show that each works alone: markup decides
// whether the title is escaped, and actions decide whether the list is filled.
INSTANTIATE_TEST_SUITE_P(
    Servers, AnnouncedTest,
    ::testing::Values(AnnouncedCase{"Nothing", "", kMarkupTitle, false},
                      AnnouncedCase{"ActionsOnly", "actions", kMarkupTitle, true},
                      AnnouncedCase{"MarkupOnly", "body-markup",
                                    "A &lt;b&gt;bold&lt;/b&gt; &amp; C", false},
                      AnnouncedCase{"ActionsAndMarkup", "actions,body-markup",
                                    "A &lt;b&gt;bold&lt;/b&gt; &amp; C", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The server offers actions here, so the empty list is due to the deleted topic and not to what
// the server can do.
TEST_F(DesktopNoticesTest, ADeletedTopicsNoticeCarriesNoActionsEvenWhereTheServerHasThem) {
    NotificationStandIn server(bus_, "actions,body-markup");
    ASSERT_TRUE(server.ready());
    WriteTopics({Change::Deleted});
    Start();
    ASSERT_TRUE(Answered(1));
    const std::vector<std::string> calls = server.Calls();
    ASSERT_EQ(calls.size(), 1u);
    const QJsonObject notify = Json(calls[0]);
    EXPECT_EQ(notify.value("summary").toString(), "Тема удалена");
    EXPECT_TRUE(notify.value("actions").toArray().isEmpty());
}

TEST_F(DesktopNoticesTest, TheOpenActionDoesWhatAClickOnTheCardDoes) {
    NotificationStandIn server(bus_, "actions");
    ASSERT_TRUE(server.ready());
    WriteTopics({Change::Grows});
    Start();
    ASSERT_TRUE(Answered(1));
    ASSERT_EQ(display().shownIds().size(), 1u);
    const uint32_t id = display().shownIds().front();
    ASSERT_TRUE(server.InvokeAction(id, "open"));
    EXPECT_TRUE(PumpUntil([&] { return WaitForBrowserCalls(1); }, 10s));
    EXPECT_TRUE(FirstTopicSeen());
    // The topic is seen: its notice is withdrawn, also from a server that keeps it.
    EXPECT_TRUE(PumpUntil([&] {
        // The calls are fetched afresh on each turn, since the withdrawal follows the action at
        // some later point. The emptiness check comes first because the last element is read next.
        const std::vector<std::string> calls = server.Calls();
        return !calls.empty() && Json(calls.back()).value("call").toString() == "CloseNotification";
    }));
    EXPECT_TRUE(display().shownIds().empty());
}

// Changes that come while the server is still being asked about the
// topic's notice: they wait for its id, so the topic keeps one notice.
class WhileAskedTest : public DesktopNoticesTest {
protected:
    // Leaves each test with one Notify already sent and answered. The totals below therefore start
    // from one call and one answer.
    void SetUp() override {
        DesktopNoticesTest::SetUp();
        ASSERT_TRUE(server_.ready());
        WriteTopics({Change::Grows});
        Start();
        ASSERT_TRUE(Answered(1));
    }
    // Builds a new-reply notice for the one topic in the list. The reference to the record is what
    // ties successive notices together, while the text tells them apart in the server's calls.
    Notice Next(const QString& text) const {
        Notice notice;
        notice.url = "http://127.0.0.1/page";
        notice.text = text;
        notice.post = post_list::refTo(window_->watch().posts.begin()->get());
        notice.clickable = true;
        notice.kind = ekNewReply;
        return notice;
    }
    // The server's calls so far, parsed and in the order they arrived, so that an index stands for
    // a step in the exchange.
    std::vector<QJsonObject> Calls() const {
        std::vector<QJsonObject> calls;
        for (const std::string& line : server_.Calls()) calls.push_back(Json(line));
        return calls;
    }

    NotificationStandIn server_{bus_, "actions"};
};

TEST_F(WhileAskedTest, TwoChangesOfATopicWithoutANoticeMakeOneNotice) {
    // Takes away the notice left by the setup, so the topic has none when the two changes come. Of
    // the notice built here just the topic reference is used.
    display().Withdraw({Next("").post});
    ASSERT_TRUE(PumpUntil([&] { return Calls().size() == 2; }));
    // The second comes before the server has told the first one's id.
    display().Open(Next("second"));
    display().Open(Next("third"));
    // Three answers in total: one from the setup and one for each of the two changes.
    ASSERT_TRUE(Answered(3));
    const std::vector<QJsonObject> calls = Calls();
    // In order: the setup's Notify, the CloseNotification, the Notify for "second" and the Notify
    // for "third".
    ASSERT_EQ(calls.size(), 4u);
    // The old notice is gone, so the first change must open a new one. The other must then replace
    // it by the id the server gave, and that is possible only because it was held back until that
    // id was known.
    EXPECT_EQ(calls[2].value("replaces").toInt(), 0);
    const int id = calls[2].value("id").toInt();
    EXPECT_EQ(calls[3].value("replaces").toInt(), id) << "a second notice for the topic";
    EXPECT_EQ(calls[3].value("body").toString(), "third");
    EXPECT_EQ(display().shownIds(), std::vector<uint32_t>{static_cast<uint32_t>(id)});
}

TEST_F(WhileAskedTest, ATopicSeenWhileAskedIsClosedOnceTheServerAnswers) {
    const PostRef topic = Next("").post;
    display().Withdraw({topic});
    ASSERT_TRUE(PumpUntil([&] { return Calls().size() == 2; }));
    display().Open(Next("again"));
    // Called straight after the notice is opened, before its id can have come back. There is
    // nothing to close by yet, so the request to close has to be remembered.
    display().Withdraw({topic});
    ASSERT_TRUE(Answered(2));
    ASSERT_TRUE(PumpUntil([&] { return Calls().size() == 4; }));
    const std::vector<QJsonObject> calls = Calls();
    EXPECT_EQ(calls[1].value("call").toString(), "CloseNotification");
    EXPECT_EQ(calls[2].value("call").toString(), "Notify");
    EXPECT_EQ(calls[2].value("replaces").toInt(), 0) << "the first is gone already";
    EXPECT_EQ(calls[3].value("call").toString(), "CloseNotification");
    // The closing must name the id given to the second notice, not the one that the setup's notice
    // had.
    EXPECT_EQ(calls[3].value("id").toInt(), calls[2].value("id").toInt());
    EXPECT_TRUE(display().shownIds().empty());
}

TEST_F(DesktopNoticesTest, AServerThatNeverAnswersGivesACardWithinTheBound) {
    // Takes the service's name on the bus but leaves calls unanswered, so it looks to the program
    // like a server that exists.
    SilentService silent(bus_, kNotifications);
    ASSERT_TRUE(silent.ready());
    WriteTopics({Change::Grows});
    Start();
    // D-Bus itself would wait 25 s; the program waits 2.
    EXPECT_TRUE(PumpUntil([&] { return hints_->hint_list().size() == 1; }, 10s));
    // Giving up counts as an answer, so waiting on that total also ends with a silent server.
    EXPECT_EQ(display().answers(), 1);
    EXPECT_GE(silent.callsTaken(), 1) << "it was asked";
}

TEST_F(DesktopNoticesTest, WithoutAServerACardOpensNoneIsStartedAndOneThatComesLaterIsUsed) {
    WriteTopics({Change::Grows});
    Start();
    // With nobody on the bus the request still comes to an end, and the card below takes the
    // notice's place.
    ASSERT_TRUE(Answered(1));
    EXPECT_TRUE(PumpUntil([&] { return hints_->hint_list().size() == 1; }));
    // A moment for a server to be started by mistake before the bus is asked about it.
    QTest::qWait(300);
    EXPECT_FALSE(bus_.Activated(kNotifications)) << "asking started a notification server";

    // The name gets an owner while the program is running. The next notice must find it, so the
    // earlier failure may not be remembered for good.
    NotificationStandIn server(bus_, "actions");
    ASSERT_TRUE(server.ready());
    GrowFirst(13);
    ASSERT_TRUE(Answered(2));
    EXPECT_EQ(server.Calls().size(), 1u) << "the server that came is used";
    // The one card is the first notice's; the second went to the server and added none.
    EXPECT_EQ(hints_->hint_list().size(), 1u) << "no second card";
    EXPECT_FALSE(bus_.Activated(kNotifications));
}

TEST_F(DesktopNoticesTest, TheCardStaysTheDefaultAndTheTrayItemChoosesTheDesktop) {
    NotificationStandIn server(bus_, "actions,body-markup");
    ASSERT_TRUE(server.ready());
    WriteTopics({Change::Grows});
    // No settings file is written, so what follows shows the default, although a capable server is
    // on the bus.
    Start("");
    EXPECT_TRUE(PumpUntil([&] { return hints_->hint_list().size() == 1; }));
    EXPECT_FALSE(tray_->desktopNoticesItem().isChecked());
    EXPECT_TRUE(tray_->desktopNoticesItem().isEnabled());
    EXPECT_TRUE(server.Calls().empty()) << "the server was sent a notice nobody chose";

    // The item acts on the running program and also writes the choice to the settings file. The
    // next growth, to 14, then goes to the server while the number of cards stays at 1.
    tray_->desktopNoticesItem().trigger();
    EXPECT_TRUE(tray_->desktopNoticesItem().isChecked());
    EXPECT_NE(ReadFile(Path("vigilo.ini")).value_or("").find("style=desktop\n"), std::string::npos);
    GrowFirst(14);
    ASSERT_TRUE(PumpUntil([&] { return server.Calls().size() == 1; }));
    EXPECT_EQ(hints_->hint_list().size(), 1u) << "no second card";
}

TEST_F(DesktopNoticesTest, WithoutAnXServerOnWaylandTheDesktopShowsThemWhateverIsChosen) {
    NotificationStandIn server(bus_, "actions");
    ASSERT_TRUE(server.ready());
    WriteTopics({Change::Grows});
    // The file asks for cards explicitly, so delivery to the desktop shows that the kind of
    // display overrides the choice.
    WriteFile(Path("vigilo.ini"), "[notices]\nstyle=card\n");
    // The options are filled in here because the common start sets the bus and the spacing but not
    // the display.
    Options options;
    options.adjust = [this](Program::Environment& environment) {
        environment.notices.spacing = 1ms;
        environment.notificationServer = {NotificationServer::Sources::Bus::At,
                                          QString::fromStdString(bus_.address())};
        environment.display = DisplayEnvironment{"", "", "wayland-0", "wayland"};
    };
    StartWindow(options);
    ASSERT_TRUE(Answered(1));
    EXPECT_EQ(server.Calls().size(), 1u);
    EXPECT_TRUE(hints_->hint_list().empty());
    // The tray item shows the state in force, not the style=card in the file, and is disabled
    // because switching it could have no effect.
    EXPECT_TRUE(tray_->desktopNoticesItem().isChecked());
    EXPECT_FALSE(tray_->desktopNoticesItem().isEnabled()) << "there is no choice to make";
}

}  // namespace
}  // namespace vigilo::test
