/*
 * Checks a listener that asks an HTTP checker for the reply count of listed topics, records
 * changes and reports them on a screen. Tests add topics and canned answers to a local server, let
 * the listener run, then compare the records with what the recording screen logged. The listener
 * works on its own thread but hands its change calls to the main thread, which serves them while a
 * test pumps. Tests about timing therefore hold an answer back, or delay pumping, to place a
 * removal or stop at an exact moment. Settings such as the request timeout are put in place before
 * the listener starts.
 */
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "checking/EventTexts.h"
#include "checking/PassRules.h"
#include "tests/checking/ListenerFixture.h"

namespace vigilo::test {
namespace {

using namespace std::chrono_literals;

// One pass over one topic: the record before, the checker's answer, and
// everything the pass must leave behind.
struct ClassificationCase {
    // Becomes the last part of the test's name, so it must be unique in the suite and hold only
    // letters, digits and underscores.
    const char* name;
    int32_t replies, viewed;
    uint8_t isNew, expected;
    LocalHttpServer::Reply answer;
    int32_t repliesAfter, viewedAfter;
    // These two stand in the opposite order to isNew and expected above; a new case that copies
    // that order swaps its checks.
    uint8_t expectedAfter, isNewAfter;
    bool changeCall;  // PostChanged ran, with these flags:
    RecordingScreen::Flags flags;
    int saves;
    // Empty when the pass must raise no notice, as for an unchanged count or a rise that was
    // expected.
    std::optional<int> eventKind;
    const char* urlEnd;  // the event's address ends so
};

// Adds GetParam() to the shared fixture, so table-driven cases and plain TEST_F tests use the same
// server, state and screen.
class ClassificationTest : public ListenerFixture,
                           public ::testing::WithParamInterface<ClassificationCase> {};

// A rise with expected above zero counts as the user's own: 5 to 7 with 5 expected leaves 3, while
// 5 to 8 with 1 expected stops at 0, and neither raises a notice. A fall leaves expected alone. A
// body that is not purely a number, such as "17 " with its trailing space, is treated like -1:
// both counts become -1.
TEST_P(ClassificationTest, RecordsAndReportsTheAnswer) {
    const ClassificationCase& c = GetParam();
    SPostInfo* topic = AddTopic(77, c.replies, c.viewed, c.isNew, c.expected);
    // A marker value: if it is still there after the pass, nothing wrote lastQuery.
    topic->lastQuery = 1.5;
    Answer(77, c.answer);

    RunOnePass();

    // Holds for the 404 and 302 cases too: an answer that cannot be used is not asked for again
    // within the pass.
    EXPECT_EQ(RequestsFor(77), 1);
    EXPECT_EQ(topic->replies, c.repliesAfter);
    EXPECT_EQ(topic->viewed, c.viewedAfter);
    EXPECT_EQ(topic->expected, c.expectedAfter);
    EXPECT_EQ(topic->isNew, c.isNewAfter);
    EXPECT_EQ(topic->lastQuery != 1.5, c.changeCall) << "lastQuery moves only with a change";
    EXPECT_EQ(screen.count("refresh 77"), c.changeCall ? 1 : 0);
    if (c.changeCall) {
        // Must be an ASSERT, since the next lines index the first element.
        ASSERT_EQ(screen.flags.size(), 1u);
        EXPECT_EQ(screen.flags[0].notify, c.flags.notify);
        EXPECT_EQ(screen.flags[0].increased, c.flags.increased);
        EXPECT_EQ(screen.flags[0].foreign, c.flags.foreign);
    }
    EXPECT_EQ(screen.count("save"), c.saves);
    // The tray follows notify and not the change alone: an expected rise refreshes and saves but
    // leaves the tray as it was.
    EXPECT_EQ(screen.count("tray"), c.flags.notify && c.changeCall ? 1 : 0);
    if (c.eventKind) {
        ASSERT_EQ(screen.hints.size(), 1u);
        const auto& hint = screen.hints[0];
        EXPECT_EQ(hint.kind, *c.eventKind);
        EXPECT_EQ(hint.clickable, *c.eventKind != ekDeleted);
        EXPECT_EQ(hint.post.post, topic);
        // For growth the address starts at the viewed count, not the old reply count: with 5
        // replies and 3 viewed it ends in st=3. For a fall to 35 it ends in st=30 whether 40 or 10
        // had been viewed.
        EXPECT_TRUE(hint.url.ends_with(c.urlEnd)) << hint.url;
        EXPECT_EQ(screen.count("image 77 1"), *c.eventKind != ekDeleted ? 1 : 0);
    } else {
        EXPECT_TRUE(screen.hints.empty());
        EXPECT_EQ(screen.count("image 77 1"), 0);
    }
}

// Shortens the table for answers with status 200; cases about other statuses spell out the whole
// reply.
LocalHttpServer::Reply Body(const char* body) {
    return {200, body};
}

// clang-format would give every field of these cases a line of its own.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Listener, ClassificationTest,
    ::testing::Values(
        ClassificationCase{"Unchanged", 7, 7, 0, 0, Body("7"), 7, 7, 0, 0, false, {}, 0, {}, ""},
        ClassificationCase{"ForeignGrowth", 5, 5, 0, 0, Body("7"), 7, 5, 0, 1, true, {1, 1, 1}, 1,
                           ekNewReply, "?act=ST&t=77&f=3&st=5"},
        ClassificationCase{"GrowthWhileUnseen", 5, 3, 1, 0, Body("7"), 7, 3, 0, 1, true,
                           {1, 1, 1}, 1, ekNewReply, "&st=3"},
        ClassificationCase{"OwnRiseOfThreeWithOneExpected", 5, 5, 0, 1, Body("8"), 8, 5, 0, 0,
                           true, {0, 1, 0}, 1, {}, ""},
        ClassificationCase{"OwnRiseOfTwoWithFiveExpected", 5, 5, 0, 5, Body("7"), 7, 5, 3, 0,
                           true, {0, 1, 0}, 1, {}, ""},
        ClassificationCase{"Fall", 40, 40, 0, 2, Body("35"), 35, 40, 2, 1, true, {1, 0, 1}, 1,
                           ekRemoved, "&st=30"},
        ClassificationCase{"FallWhileUnseenStartsAtTheNewestPage", 40, 10, 1, 0, Body("35"), 35,
                           10, 0, 1, true, {1, 0, 1}, 1, ekRemoved, "&st=30"},
        ClassificationCase{"Gone", 5, 5, 0, 0, Body("-1"), -1, -1, 0, 0, true, {1, 1, 1}, 1,
                           ekDeleted, ""},
        ClassificationCase{"NotANumberIsGone", 5, 5, 0, 0, Body("17 "), -1, -1, 0, 0, true,
                           {1, 1, 1}, 1, ekDeleted, ""},
        ClassificationCase{"GoneAgain", -1, -1, 0, 0, Body("-1"), -1, -1, 0, 0, false, {}, 0, {},
                           ""},
        ClassificationCase{"BackFromGone", -1, -1, 0, 0, Body("5"), 5, -1, 0, 1, true, {1, 1, 1},
                           1, ekNewReply, "&st=-1"},
        ClassificationCase{"NegativeCountIsACount", 5, 5, 0, 0, Body("-5"), -5, 5, 0, 1, true,
                           {1, 0, 1}, 1, ekRemoved, "&st=0"},
        ClassificationCase{"NotFoundLeavesTheTopic", 5, 5, 0, 0, {404, "7"}, 5, 5, 0, 0, false,
                           {}, 0, {}, ""},
        ClassificationCase{"RedirectLeavesTheTopic", 5, 5, 0, 0,
                           {302, "7", {{"Location", "/elsewhere"}}}, 5, 5, 0, 0, false, {}, 0, {},
                           ""}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(ListenerFixture, NoticeTextsCarryTheNumbersOfTheChange) {
    SPostInfo* grew = AddTopic(1, 5);
    SPostInfo* fell = AddTopic(2, 40);
    AddTopic(3, 9);
    // The name must reach the notice unchanged. The %1 would be replaced if the name were inserted
    // before another QString::arg call, and the tags and ampersand show that nothing is escaped or
    // stripped.
    SetFieldText(grew->name, "Q&A <b>bold</b> %1");
    Answer(1, "7");
    Answer(2, "35");
    Answer(3, "-1");

    RunOnePass();

    ASSERT_EQ(screen.hints.size(), 3u);  // in the order the pass visited the topics
    // The number in brackets is the new total, 7, and not the size of the rise, which is 2.
    EXPECT_EQ(screen.hints[0].text,
              QStringLiteral("В сообщении \"Q&A <b>bold</b> %1\" появился новый (7-й) ответ. "
                             "Чтобы просмотреть сообщение, начиная с последнего просмотренного "
                             "Вами (5), - левый клик на этом окне. Правый клик закроет это окно."));
    // Here the difference is shown as well: 40 - 35 = 5 removed.
    EXPECT_EQ(screen.hints[1].text,
              QStringLiteral("В сообщении \"Topic 2\" модером удален(ы) 5 ответ(ов) (было 40, "
                             "стало 35). Чтобы просмотреть сообщение - левый клик на этом окне. "
                             "Правый клик закроет это окно."));
    EXPECT_EQ(screen.hints[2].text,
              QStringLiteral("Cообщение \"Topic 3\" удалено на сервере. Правый клик закроет это "
                             "окно."));
    // Latin and Cyrillic versions of this letter look alike on screen, so retyping the text can
    // break the comparison with no visible difference.
    EXPECT_EQ(screen.hints[2].text[0], QChar(u'C')) << "the deleted text starts with a Latin C";
    EXPECT_EQ(screen.hints[2].url, "");
    EXPECT_EQ(fell->isNew, 1);
}

TEST_F(ListenerFixture, TwoForeignRisesKeepTheCountSeenBeforeTheFirst) {
    SPostInfo* topic = AddTopic(5, 10, 10);
    Answer(5, "12");
    RunOnePass();
    // Replaces the earlier answer; the topic keeps its state between passes, so this one is
    // compared with 12.
    Answer(5, "15");
    RunOnePass();

    EXPECT_EQ(topic->replies, 15);
    EXPECT_EQ(topic->viewed, 10);
    ASSERT_EQ(screen.hints.size(), 2u);
    // The address still starts at 10 and not at 12, so the replies of the first rise are not
    // skipped.
    EXPECT_TRUE(screen.hints[1].url.ends_with("&st=10"));
}

TEST_F(ListenerFixture, GoneThenGoneAgainThenBack) {
    SPostInfo* topic = AddTopic(8, 4, 4);
    Answer(8, "-1");
    RunOnePass();
    // The stored count is already -1, so the second -1 equals it and counts as no change.
    RunOnePass();
    EXPECT_EQ(screen.count("refresh 8"), 1) << "a topic gone again raises nothing";
    Answer(8, "5");
    RunOnePass();

    EXPECT_EQ(topic->replies, 5);
    // Going away set viewed to -1 and coming back does not restore the old 4, hence st=-1 in the
    // new notice. The rise is from -1 to 5.
    EXPECT_EQ(topic->viewed, -1);
    ASSERT_EQ(screen.hints.size(), 2u);
    EXPECT_EQ(screen.hints[0].kind, ekDeleted);
    EXPECT_EQ(screen.hints[1].kind, ekNewReply);
    EXPECT_TRUE(screen.hints[1].url.ends_with("&st=-1"));
}

TEST_F(ListenerFixture, AFailedRequestLeavesItsTopicAndThePassGoesOn) {
    // Bounds the wait for topic 4, whose request never gets an answer; the pass can reach topic 5
    // only after this time has run out.
    timing.requestTimeout = 300ms;
    for (uint32_t id = 1; id <= 5; ++id) AddTopic(id, 10);
    Answer(1, "11");
    Answer(2, LocalHttpServer::Reply{404, "11"});
    Answer(3, LocalHttpServer::Reply{302, "11", {{"Location", "/forums/post_test.php?x"}}});
    Answer(4, LocalHttpServer::Reply::Hang());
    Answer(5, "15");

    RunOnePass();

    std::vector<int32_t> counts;
    for (const auto& r : state.posts) counts.push_back(r->replies);
    // Topics 2 to 4 fail in three different ways and keep their 10. The 15 at the end proves that
    // the pass went on after them.
    EXPECT_EQ(counts, (std::vector<int32_t>{11, 10, 10, 10, 15}));
    for (uint32_t id = 1; id <= 5; ++id) EXPECT_EQ(RequestsFor(id), 1) << id;
    EXPECT_EQ(screen.hints.size(), 2u);
    for (const auto& r : server.requests())
        EXPECT_EQ(r.path, "/forums/post_test.php") << "a redirect is never followed";
}

TEST_F(ListenerFixture, AnUnreachableCheckerChangesNothing) {
    {
        // A server that lived briefly yields an address that was valid a moment ago, so the
        // connection fails without a fixed port number in the test.
        LocalHttpServer gone;
        SetFieldText(state.settings.checkerUrl, gone.url("/forums/post_test.php"));
    }  // its port is closed now
    AddTopic(1, 10);
    RunOnePass();
    EXPECT_EQ(state.posts.at(0)->replies, 10);
    EXPECT_TRUE(screen.hints.empty());
    EXPECT_EQ(screen.count("save"), 0);
}

TEST_F(ListenerFixture, AnEmptyListMakesNoRequestAndStillWaits) {
    RunOnePass();
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(screen.hints.empty());
    ASSERT_FALSE(screen.countdowns.empty());
    // The first text already counts one step as elapsed, just as an interval of 3 starts at 2.
    EXPECT_EQ(screen.countdowns[0], QStringLiteral("Проверка через 999 c"));
}

// The wait between passes, seen as the log between two passes. The topic's
// count grows at every request, so each pass leaves a "refresh 1".
class WaitTest : public ListenerFixture {
protected:
    // The server counts requests from 0, so the answers run 1, 2, 3 and each differs from the
    // stored count. Without a change there would be no refresh entry to mark a pass.
    WaitTest() {
        AddTopic(1, 0);
        AnswerBy(1, [](int asked) {
            return LocalHttpServer::Reply{200, std::to_string(asked + 1)};
        });
    }
    // The log from the first pass to the start of the second.
    std::vector<std::string> BetweenTwoPasses() {
        StartListener();
        // Two refreshes are needed because the second one closes the stretch of log that is
        // examined.
        EXPECT_TRUE(PumpUntil([this] { return screen.count("refresh 1") >= 2; }));
        StopListener();
        std::vector<std::string> between;
        bool inside = false;
        for (const auto& entry : screen.log) {
            if (entry == "refresh 1") {
                // Countdown steps logged after the second refresh, before the stop takes effect,
                // belong to the next wait and are left out.
                if (inside) break;
                inside = true;
                continue;
            }
            if (inside && entry.starts_with("countdown")) between.push_back(entry);
        }
        return between;
    }
    // Sets the flag under the lock because the listener may be running on its own thread
    // meanwhile.
    void CheckNow() {
        std::lock_guard lock(state.watchLock);
        state.checkNow = 1;
    }
};

const std::string kArrows = "countdown >>>>>>>Проверка>>>>>>>>";

// Step by step: 3 - 1 = 2, 3 - 2 = 1, then 3 - 3 = 0, which shows as arrows and ends the wait.
TEST_F(WaitTest, AnIntervalOfNSecondsCountsDownNSteps) {
    SetInterval(3);
    EXPECT_EQ(BetweenTwoPasses(),
              (std::vector<std::string>{"countdown Проверка через 2 c",
                                        "countdown Проверка через 1 c", kArrows}));
}

TEST_F(WaitTest, ZeroAndNegativeIntervalsWaitOneStep) {
    // Read as signed 32-bit numbers, the last two are -16 and the lowest possible value, so both
    // are used up at the first step.
    for (uint32_t interval : {0u, 0xFFFFFFF0u, 0x80000000u}) {
        // The scan reads the log from its start, so entries of the previous interval would be
        // taken for this one's.
        screen.log.clear();
        SetInterval(interval);
        EXPECT_EQ(BetweenTwoPasses(), std::vector<std::string>{kArrows}) << interval;
    }
}

TEST_F(WaitTest, CheckNowDuringTheWaitEndsItOneStepLater) {
    // The hook gets the number of the countdown step, counting from 1.
    screen.onCountdown = [this](std::size_t n) {
        if (n == 1) CheckNow();
    };
    EXPECT_EQ(BetweenTwoPasses(),
              (std::vector<std::string>{"countdown Проверка через 999 c", kArrows}));
    // The request is used up by the wait it ended; if it stayed set, the following waits would be
    // cut short too.
    EXPECT_EQ(state.checkNow, 0);
}

TEST_F(WaitTest, CheckNowDuringAPassShortensTheFollowingWait) {
    // The flag is set while a change is being shown, before the wait exists, and must survive
    // until that wait begins.
    screen.onRefresh = [this](SPostInfo&) { CheckNow(); };
    EXPECT_EQ(BetweenTwoPasses(), std::vector<std::string>{kArrows});
}

TEST_F(WaitTest, AnIntervalLoweredBelowTheElapsedTimeEndsTheWait) {
    screen.onCountdown = [this](std::size_t n) {
        // Three steps have passed, more than the new interval of 2. The next step finds no time
        // left, which shows that the interval is read anew during the wait.
        if (n == 3) SetInterval(2);
    };
    EXPECT_EQ(BetweenTwoPasses(),
              (std::vector<std::string>{"countdown Проверка через 999 c",
                                        "countdown Проверка через 998 c",
                                        "countdown Проверка через 997 c", kArrows}));
}

TEST(CountdownText, ShowsSecondsOrArrows) {
    EXPECT_EQ(CountdownText(300), QStringLiteral("Проверка через 300 c"));
    EXPECT_EQ(CountdownText(300).back(), QChar(u'c')) << "the suffix ends in a Latin c";
    EXPECT_EQ(CountdownText(0), QStringLiteral(">>>>>>>Проверка>>>>>>>>"));
}

TEST(RemainingSeconds, StaysInRangeAtTheExtremes) {
    EXPECT_EQ(RemainingSeconds(300, 1), 299);
    // Plain subtraction would give -2147483649, one below the 32-bit range, so the result stays at
    // the lower limit.
    EXPECT_EQ(RemainingSeconds(-2147483648LL, 1), -2147483648);
    // Negative results are passed on here; it is ShowCountdown that turns them into 0.
    EXPECT_EQ(RemainingSeconds(5, 6), -1);
}

// The pass-change calls, called as the synchronous call would call them, on
// a listener that never runs.
class PassCallsTest : public ListenerFixture {
protected:
    PassCallsTest() : listener(new CListenerThread(true, state, screen, screen, timing)) {}
    // This destructor runs before the fixture's own members are destroyed, so the listener goes
    // before the state and screen it was given.
    ~PassCallsTest() override { delete listener; }  // never started: not freed by itself
    CListenerThread* listener;
};

TEST_F(PassCallsTest, ShowCountdownClampsANegativeValueAndStoresItBack) {
    listener->remaining = -5;
    listener->ShowCountdown();
    EXPECT_EQ(listener->remaining, 0);
    EXPECT_EQ(screen.countdowns.back(), QStringLiteral(">>>>>>>Проверка>>>>>>>>"));
    listener->remaining = 300;
    listener->ShowCountdown();
    EXPECT_EQ(screen.countdowns.back(), QStringLiteral("Проверка через 300 c"));
}

// The spacing between the notices is the sink's: the listener hands the
// pass's events over in order, at once, and goes on.
TEST_F(PassCallsTest, ShowEventsHandsEveryEventOverInOrderAndEmptiesTheQueue) {
    listener->ShowEvents();
    EXPECT_TRUE(screen.hints.empty());
    EXPECT_EQ(screen.handovers, 0) << "a pass without changes hands nothing over";

    SPostInfo* topic = AddTopic(9, 3);
    const PostRef ref = post_list::refTo(topic);
    listener->events.emplace_back("A", "http://f/a", ekNewReply, ref, 3, 1);
    listener->events.emplace_back("B", "http://f/b", ekRemoved, ref, 2, 3);
    // The event does carry an address; ShowEvents must drop it because of its kind.
    listener->events.emplace_back("C", "http://f/c", ekDeleted, ref, -1, -1);
    listener->ShowEvents();

    ASSERT_EQ(screen.hints.size(), 3u);
    EXPECT_EQ(screen.handovers, 1) << "the pass's notices go over together";
    EXPECT_EQ(screen.hints[0].url, "http://f/a");
    EXPECT_EQ(screen.hints[1].url, "http://f/b");
    EXPECT_EQ(screen.hints[2].url, "") << "a deleted topic's notice opens no page";
    EXPECT_EQ((std::vector<int>{screen.hints[0].kind, screen.hints[1].kind, screen.hints[2].kind}),
              (std::vector<int>{ekNewReply, ekRemoved, ekDeleted}));
    EXPECT_TRUE(screen.hints[0].clickable);
    EXPECT_TRUE(screen.hints[1].clickable);
    EXPECT_FALSE(screen.hints[2].clickable);
    // Events left in the queue would be shown again after the next pass.
    EXPECT_TRUE(listener->events.empty());
}

TEST_F(PassCallsTest, PostChangedIgnoresARecordNoLongerListed) {
    SPostInfo* topic = AddTopic(4, 5);
    // After the removal below this pointer dangles, so PostChanged has to look for it in the list
    // before reading through it.
    listener->current = topic;
    listener->notify = 1;
    RemoveTopic(4);
    listener->PostChanged();  // would read freed memory under ASan if it touched it
    EXPECT_TRUE(screen.log.empty());
    EXPECT_TRUE(listener->events.empty());
}

TEST_F(ListenerFixture, TheListShrinkingDuringAPassEndsThePass) {
    std::promise<void> release;
    // A shared_future can be copied into the server's handler, which a plain future cannot.
    std::shared_future<void> released = release.get_future().share();
    AddTopic(1, 1);
    AddTopic(2, 2);
    AddTopic(3, 3);
    Answer(1, "1");
    AnswerBy(2, [released](int) {
        released.wait();
        return LocalHttpServer::Reply{200, "20"};
    });
    Answer(3, "30");

    StartListener();
    // Topic 2's request has arrived and is held, so the removal falls in the middle of the pass.
    ASSERT_TRUE(PumpUntil([this] { return RequestsFor(2) == 1; }));
    RemoveTopic(3);
    release.set_value();
    ASSERT_TRUE(PumpUntil([this] { return !screen.countdowns.empty(); }));
    StopListener();

    EXPECT_EQ(RequestsFor(3), 0);
    // Topic 2 is still listed, so its answer counts although the list changed during its request.
    // Topic 1 answered its old count, which leaves this as the only notice.
    EXPECT_EQ(state.posts.at(1)->replies, 20);
    EXPECT_EQ(screen.hints.size(), 1u) << "ShowEvents still runs after a cut pass";
}

TEST_F(ListenerFixture, ATopicRemovedWhileItsRequestRunsIsNotTouched) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    AddTopic(1, 1);
    AddTopic(2, 2);
    AnswerBy(1, [released](int) {
        released.wait();
        return LocalHttpServer::Reply{200, "10"};
    });
    Answer(2, "20");

    StartListener();
    ASSERT_TRUE(PumpUntil([this] { return RequestsFor(1) == 1; }));
    RemoveTopic(1);  // frees the record the listener is asking about
    release.set_value();
    ASSERT_TRUE(PumpUntil([this] { return !screen.countdowns.empty(); }));
    StopListener();

    EXPECT_EQ(screen.count("refresh 1"), 0);
    EXPECT_EQ(screen.count("save"), 0);
    // After the removal topic 2 sits at position 0, while the pass goes on to position 1, finds
    // the list ended and stops.
    EXPECT_EQ(RequestsFor(2), 0)
        << "topic 2 moved into the asked position and waits for the next pass";
    EXPECT_EQ(state.posts.at(0)->replies, 2);
}

TEST_F(ListenerFixture, ATopicRemovedBeforeItsChangeCallRunsIsNotTouched) {
    AddTopic(1, 1);
    Answer(1, "10");

    StartListener();
    // Do not serve the main thread until the change call is waiting for it.
    const auto limit = std::chrono::steady_clock::now() + 10s;
    // The time limit keeps the test from hanging if no call ever comes; the assertion below then
    // fails instead.
    while (PendingMainThreadCalls() == 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(PendingMainThreadCalls(), 1u);
    RemoveTopic(1);
    // Only now does the waiting change call run, and it finds its topic gone from the list.
    ASSERT_TRUE(PumpUntil([this] { return !screen.countdowns.empty(); }));
    StopListener();

    EXPECT_EQ(screen.count("refresh 1"), 0);
    EXPECT_TRUE(screen.hints.empty());
}

// A stop during a pass abandons the request under way at once, asks no
// further topic, still shows what the pass found, and ends without a wait.
struct StopDuringAPassCase {
    const char* name;
    // Later topics have a changed answer ready as well, so asking one by mistake would show in its
    // count.
    uint32_t hangingTopic;  // topics before it answer with a change
};

class StopDuringAPassTest : public ListenerFixture,
                            public ::testing::WithParamInterface<StopDuringAPassCase> {};

TEST_P(StopDuringAPassTest, AbandonsTheRequestShowsTheFindingsAndEnds) {
    const StopDuringAPassCase& c = GetParam();
    // Far beyond what the test waits: ending before it means abandoned.
    timing.requestTimeout = 120s;
    for (uint32_t id = 1; id <= 5; ++id) {
        AddTopic(id, 0);
        Answer(id, id == c.hangingTopic ? LocalHttpServer::Reply::Hang()
                                        : LocalHttpServer::Reply{200, "1"});
    }
    StartListener();
    ASSERT_TRUE(PumpUntil([&] { return RequestsFor(c.hangingTopic) == 1; }));
    const auto start = std::chrono::steady_clock::now();
    StopListener();
    // Well under the 120 s request timeout, yet generous enough for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);

    for (uint32_t id = 1; id <= 5; ++id) {
        EXPECT_EQ(RequestsFor(id), id <= c.hangingTopic ? 1 : 0) << id;
        EXPECT_EQ(state.posts.at(id - 1)->replies, id < c.hangingTopic ? 1 : 0) << id;
    }
    // With topic 3 hanging, topics 1 to 3 are asked, 1 and 2 are recorded, and two notices and two
    // saves remain.
    EXPECT_EQ(screen.hints.size(), c.hangingTopic - 1);
    EXPECT_EQ(screen.count("save"), static_cast<int>(c.hangingTopic - 1));
    EXPECT_TRUE(screen.countdowns.empty()) << "no step of the wait after a stop in a pass";
}

INSTANTIATE_TEST_SUITE_P(Moments, StopDuringAPassTest,
                         ::testing::Values(StopDuringAPassCase{"AtTheFirstRequest", 1},
                                           StopDuringAPassCase{"AfterTwoChanges", 3},
                                           StopDuringAPassCase{"AtTheLastRequest", 5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListenerFixture, ACloseRightAfterStartStillWaitsForTheRun) {
    AddTopic(1, 0);
    LocalHttpServer::Reply slow{200, "3"};
    // Longer than the largest head start below, 99 * 500 us = 49.5 ms, so a stop tends to land
    // while the request is still open.
    slow.delay = 50ms;
    Answer(1, slow);
    for (int attempt = 0; attempt < 100; ++attempt) {
        StartListener();
        // The first tries stop at once; later ones give the thread a growing
        // head start, so that a busy machine still sees a run begin its pass.
        std::this_thread::sleep_for(attempt * 500us);
        StopListener();  // the thread already holds the mutex, so this waits for it
        EXPECT_FALSE(control->running());
        // The stop may come before the first pass begins, or abandon its
        // request; a change the run recorded was shown before the close went on.
        EXPECT_EQ(state.posts.at(0)->replies == 3, screen.count("refresh 1") == 1);
        // One run that reached the server is enough; until then the loop tries again with a longer
        // head start.
        if (RequestsFor(1) > 0) return;
    }
    ADD_FAILURE() << "no run ever began its pass";
}

TEST_F(ListenerFixture, TheThreadIsNamedListener) {
    StartListener();
    bool named = false;
    // Linux lists each thread of the process as a directory here, with its name in the file comm.
    // If the directory cannot be opened, named stays false and the test fails.
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks)) {
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            if (std::getline(comm, name) && name == "listener") named = true;
        }
        closedir(tasks);
    }
    StopListener();
    EXPECT_TRUE(named);
}

TEST_F(ListenerFixture, AFailingChangeCallIsReportedAndPollingStartsAgain) {
    AddTopic(1, 0);
    AnswerBy(1, [](int asked) { return LocalHttpServer::Reply{200, std::to_string(asked + 1)}; });
    int failedSaves = 0;
    screen.onSave = [&failedSaves] {
        // Only the first save throws, so the restarted listener can complete its pass.
        if (failedSaves++ == 0) throw std::runtime_error("disk on fire");
    };
    QString reported;
    StartListener();
    // Early enough although the listener already runs: the change call that fails is served by
    // this thread, inside PumpUntil below.
    control->setOnFailure([&reported](const QString& reason) { reported = reason; });

    ASSERT_TRUE(PumpUntil([this] { return control->restarts() == 1 && RequestsFor(1) >= 2; }));
    EXPECT_EQ(reported, QStringLiteral("disk on fire"));
    // The first run failed before its wait, so a countdown step proves that the second run
    // finished a pass.
    ASSERT_TRUE(PumpUntil([this] { return !screen.countdowns.empty(); }));
    StopListener();
    // The first request answered 1 and the one after the restart 2.
    EXPECT_EQ(state.posts.at(0)->replies, 2);
}

TEST_F(ListenerFixture, StopAfterAFailureDoesNotWaitOrTouchTheFreedThread) {
    restartDelay = std::chrono::hours(1);  // never restarts within the test
    AddTopic(1, 0);
    Answer(1, "5");
    screen.onSave = [] { throw std::runtime_error("boom"); };
    StartListener();
    // The failure has ended the run and the restart is an hour away, so the stop below comes when
    // no thread exists.
    ASSERT_TRUE(PumpUntil([this] { return !control->running(); }));
    StopListener();
    // The pointer must be cleared once the thread is gone, or a later stop would reach into freed
    // memory.
    EXPECT_EQ(control->listenerThread, nullptr);
}

}  // namespace
}  // namespace vigilo::test
