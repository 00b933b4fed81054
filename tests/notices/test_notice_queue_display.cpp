// The paced notice queue against a display that is no widget: what it opens,
// in which order and how far apart, the release by the display's own limit,
// and the bound on what may wait. The test program's QApplication runs them.

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QTest>

#include "notices/HeldSummary.h"
#include "notices/NoticeDisplay.h"
#include "notices/NoticeQueue.h"
#include "tests/support/QtApp.h"  // PumpUntil

namespace vigilo::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Records every notice it is asked to open, and when.
class RecordingDisplay : public NoticeDisplay {
public:
    // The notice and its time are pushed together, so at[i] belongs to opened[i]. A test that
    // clears one list and then reads both would lose that pairing.
    void Open(Notice notice) override {
        opened.push_back(std::move(notice));
        at.push_back(Clock::now());
    }
    // Read from the field at each call, so a test can change the limit after the queue has been
    // made.
    int ReleaseLimit() const override { return limit; }

    std::vector<Notice> opened;
    std::vector<Clock::time_point> at;
    int limit = 4;
};

// The gate is the plain flag held_, which a test flips to begin or end a hold. The queue learns of
// a flip when it next asks the gate, by itself or through Reconsider().
class QueueOnADisplay : public ::testing::Test {
protected:
    // Called by each test and not from SetUp, as the spacing differs between them; queue_ is null
    // until then. A second call replaces the queue with an empty one but leaves the display's
    // record and bursts_ as they were.
    void Make(std::chrono::milliseconds spacing) {
        queue_ = std::make_unique<NoticeQueue>(
            display_, [this] { return held_; }, NoticeQueue::Timing{spacing, 10ms});
        queue_->setOnBurst([this] { ++bursts_; });
    }

    // The i-th change of a run: each about a topic of its own, every third
    // one a fall, the others growth.
    static Notice Change(std::size_t i) {
        // Changes 0, 3, 6 and so on are removals.
        const EventKind kind = i % 3 == 0 ? ekRemoved : ekNewReply;
        // The text is the index, which lets a test check the order. The serial is the index plus
        // one, and the post pointer is null: these tests tell topics apart by serial alone.
        return Notice{"http://f/" + std::to_string(i), QString::number(i),
                      PostRef{nullptr, static_cast<uint64_t>(i + 1)}, true, kind};
    }
    static std::vector<Notice> Changes(std::size_t count) {
        std::vector<Notice> notices;
        for (std::size_t i = 0; i < count; ++i) notices.push_back(Change(i));
        return notices;
    }
    // Covers the changes from `from` up to but not including `to`, and rebuilds each by Change()
    // so the two cannot drift apart. CountsOf(3, 5) is change 3, a removal, and change 4, a new
    // reply: one of each. Notices may stand for topics here because no two changes share one.
    static HeldCounts CountsOf(std::size_t from, std::size_t to) {
        HeldCounts counts;
        for (std::size_t i = from; i < to; ++i)
            ++(Change(i).kind == ekRemoved ? counts.removedReplies : counts.newReplies);
        return counts;
    }

    RecordingDisplay display_;
    bool held_ = false;
    int bursts_ = 0;
    // Declared last and so destroyed first, while the display and the flag its callbacks use still
    // exist.
    std::unique_ptr<NoticeQueue> queue_;
};

TEST_F(QueueOnADisplay, OpensAPassInOrderASpacingApart) {
    Make(30ms);
    queue_->Add(Changes(4));
    // Add() opens it before returning; the event loop has not run yet.
    ASSERT_EQ(display_.opened.size(), 1u) << "the first opens at once";
    ASSERT_TRUE(PumpUntil([&] { return display_.opened.size() == 4; }));
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(display_.opened[i].text, QString::number(i));
        EXPECT_EQ(display_.opened[i].kind, Change(i).kind);
        EXPECT_EQ(display_.opened[i].url, Change(i).url);
        if (i > 0) {
            // Five milliseconds under the spacing, to allow for a timer that fires slightly early.
            EXPECT_GE(display_.at[i] - display_.at[i - 1], 25ms) << "notice " << i;
        }
    }
    EXPECT_EQ(bursts_, 1);
}

struct LimitCase {
    const char* name;
    int limit;         // the display's own number
    std::size_t held;  // notices held
    bool summary;
};

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class ReleaseByTheDisplay : public QueueOnADisplay,
                            public ::testing::WithParamInterface<LimitCase> {};

// The hold is in place before anything is added, so the whole batch is held and the limit is
// applied to it at the release.
TEST_P(ReleaseByTheDisplay, OpensWhatItsLimitAllowsOrOneSummary) {
    const LimitCase& c = GetParam();
    Make(1ms);
    display_.limit = c.limit;
    held_ = true;
    queue_->Add(Changes(c.held));
    EXPECT_TRUE(display_.opened.empty());
    held_ = false;
    queue_->Reconsider();
    if (c.summary) {
        ASSERT_TRUE(PumpUntil([&] { return !display_.opened.empty(); }));
        // Many times the 1 ms spacing, so a notice wrongly following the summary would have opened
        // by now.
        QTest::qWait(20);
        ASSERT_EQ(display_.opened.size(), 1u);
        const Notice& summary = display_.opened.front();
        EXPECT_EQ(summary.kind, ekHeldSummary);
        EXPECT_FALSE(summary.clickable);
        EXPECT_TRUE(summary.url.empty());
        // The summary counts what was held, not what exceeded the limit. With three held over a
        // limit of two it tells of all three: one removal and two new replies.
        EXPECT_EQ(summary.text, HeldSummaryText(CountsOf(0, c.held)));
    } else {
        ASSERT_TRUE(PumpUntil([&] { return display_.opened.size() == c.held; }));
        for (const Notice& notice : display_.opened) EXPECT_NE(notice.kind, ekHeldSummary);
    }
}

// The limit is inclusive: two of two open singly, three become a summary. A limit of 0 turns even
// a single held notice into one.
INSTANTIATE_TEST_SUITE_P(Limits, ReleaseByTheDisplay,
                         ::testing::Values(LimitCase{"TwoOfTwo", 2, 2, false},
                                           LimitCase{"ThreeOverTwo", 2, 3, true},
                                           LimitCase{"SevenOfSeven", 7, 7, false},
                                           LimitCase{"EightOverSeven", 7, 8, true},
                                           LimitCase{"AnyOverNone", 0, 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The checker's notices are about no topic: a summary of held notices could
// not tell them, so they open on their own after it.
TEST_F(QueueOnADisplay, HeldCheckerNoticesOpenOnTheirOwnBesideTheSummary) {
    struct Case {
        const char* name;
        std::size_t changes;  // topic notices held with the checker's two
        std::vector<EventKind> opened;
    };
    // The display's limit stays at its default of 4, so two changes open singly and six are summed
    // up. With no changes at all no empty summary may appear.
    const Case cases[] = {
        {"OnlyTheChecker", 0, {ekCheckerLost, ekCheckerBack}},
        {"FewOpenAsUsual", 2, {ekRemoved, ekNewReply, ekCheckerLost, ekCheckerBack}},
        {"ManyBecomeASummary", 6, {ekHeldSummary, ekCheckerLost, ekCheckerBack}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The display outlives each round, while Make() starts a fresh queue.
        display_.opened.clear();
        Make(1ms);
        held_ = true;
        queue_->Add(Changes(c.changes));
        queue_->Add(Notice{"", QStringLiteral("lost"), PostRef{}, false, ekCheckerLost});
        queue_->Add(Notice{"", QStringLiteral("back"), PostRef{}, false, ekCheckerBack});
        EXPECT_TRUE(display_.opened.empty());
        held_ = false;
        queue_->Reconsider();
        // Waits for at least the expected number, then a little longer, so that the exact
        // comparison below also catches a notice too many.
        ASSERT_TRUE(PumpUntil([&] { return display_.opened.size() >= c.opened.size(); }));
        QTest::qWait(20);
        std::vector<EventKind> kinds;
        for (const Notice& notice : display_.opened) kinds.push_back(notice.kind);
        EXPECT_EQ(kinds, c.opened);
        if (c.opened.front() == ekHeldSummary) {
            // Six changes give two removals (0 and 3) and four new replies; the checker's two
            // notices must not add to either.
            EXPECT_EQ(display_.opened.front().text, HeldSummaryText(CountsOf(0, c.changes)))
                << "the summary counts the topics alone";
        }
    }
}

// The upper edge of what may wait: exactly kDueKept notices fit, with nothing counted as overflow.
// The next test goes beyond it.
TEST_F(QueueOnADisplay, APassOfAsManyAsMayWaitOpensEveryNotice) {
    Make(0ms);
    queue_->Add(Changes(NoticeQueue::kDueKept));
    EXPECT_EQ(queue_->overflow().count(), 0u);
    ASSERT_TRUE(PumpUntil([&] { return display_.opened.size() == NoticeQueue::kDueKept; }));
    QTest::qWait(20);
    EXPECT_EQ(display_.opened.size(), NoticeQueue::kDueKept) << "no summary follows";
    for (std::size_t i = 0; i < display_.opened.size(); ++i)
        ASSERT_EQ(display_.opened[i].text, QString::number(i));
}

TEST_F(QueueOnADisplay, WhatCannotWaitInOrderIsCountedAndToldOnceTheQueueHasDrained) {
    Make(0ms);
    const std::size_t beyond = 57;
    queue_->Add(Changes(NoticeQueue::kDueKept + beyond));
    // The bound is applied to the pass before its first notice leaves: kDueKept are queued, the
    // rest counted, and only then does one open. The place it frees is not refilled from the
    // overflow, whose notices survive as counts only.
    EXPECT_EQ(queue_->waiting(), NoticeQueue::kDueKept - 1) << "the first opened at once";
    EXPECT_EQ(queue_->overflow().count(), beyond);

    // The one more is the summary of the overflow, which has to come after the last notice kept in
    // order.
    ASSERT_TRUE(PumpUntil([&] { return display_.opened.size() == NoticeQueue::kDueKept + 1; }));
    QTest::qWait(20);
    ASSERT_EQ(display_.opened.size(), NoticeQueue::kDueKept + 1);
    for (std::size_t i = 0; i < NoticeQueue::kDueKept; ++i)
        ASSERT_EQ(display_.opened[i].text, QString::number(i)) << "in order";
    const Notice& summary = display_.opened.back();
    EXPECT_EQ(summary.kind, ekHeldSummary);
    // Only the 57 left over are told, as the others were shown: any 57 changes in a row hold 19
    // removals and 38 new replies.
    EXPECT_EQ(summary.text,
              HeldSummaryText(CountsOf(NoticeQueue::kDueKept, NoticeQueue::kDueKept + beyond)))
        << summary.text.toStdString();
    EXPECT_EQ(queue_->overflow().count(), 0u);
    EXPECT_EQ(bursts_, 1) << "the summary ends the same burst";
}

TEST_F(QueueOnADisplay, AHoldTakesWhatWasOnlyCountedIntoItsSummary) {
    Make(5ms);
    const std::size_t total = NoticeQueue::kDueKept + 20;
    queue_->Add(Changes(total));
    ASSERT_EQ(display_.opened.size(), 1u);
    // Set before the event loop runs again, so the second notice cannot slip out: the queue asks
    // the gate before opening it and finds the hold.
    held_ = true;  // the user went full screen after the first
    ASSERT_TRUE(PumpUntil([&] { return queue_->holding(); }));
    EXPECT_EQ(queue_->waiting(), 0u);
    EXPECT_EQ(queue_->overflow().count(), 0u);
    // All but the one already open: the kDueKept - 1 that waited and the 20 that were only
    // counted, now in one place.
    EXPECT_EQ(queue_->held().count(), total - 1);
    held_ = false;
    queue_->Reconsider();
    // No pumping in between: Reconsider() itself opens the summary.
    ASSERT_EQ(display_.opened.size(), 2u);
    EXPECT_EQ(display_.opened.back().kind, ekHeldSummary);
    // Counted from 1, since change 0 was shown before the hold and must not be told twice.
    EXPECT_EQ(display_.opened.back().text, HeldSummaryText(CountsOf(1, total)));
}

// One busy topic fills every kept place while the user is busy, two others
// are only counted; then the busy topic is muted (withdrawn). The two left
// are fewer than the display's limit, but not kept: a summary tells them.
TEST_F(QueueOnADisplay, WhatIsOnlyCountedIsToldWhenAWithdrawnTopicHadTheKeptPlaces) {
    Make(5ms);
    held_ = true;
    queue_->Add(Change(0));
    ASSERT_TRUE(PumpUntil([&] { return queue_->holding(); }));
    // Well away from the serials of the changes used here, 1, 4 and 5, so withdrawing the busy
    // topic takes none of them along.
    constexpr uint64_t kBusy = 1000;
    std::vector<Notice> busy;
    for (std::size_t i = 0; i < HeldNotices::kKept; ++i)
        busy.push_back(Notice{"http://f/busy", QStringLiteral("busy"), PostRef{nullptr, kBusy},
                              true, ekNewReply});
    // Change 0 already has a kept place, so the last of these is itself only counted, and changes
    // 3 and 4 find no place left.
    queue_->Add(std::move(busy));
    queue_->Add(std::vector<Notice>{Change(3), Change(4)});
    queue_->Withdraw(kBusy);
    queue_->Withdraw(Change(0).post.serial);
    // Of kKept + 3 notices held, the withdrawals take kKept and then one, from the kept and the
    // counted alike.
    ASSERT_EQ(queue_->held().count(), 2u);
    ASSERT_LT(queue_->held().count(), static_cast<std::size_t>(display_.limit));
    held_ = false;
    queue_->Reconsider();
    ASSERT_TRUE(PumpUntil([&] { return !display_.opened.empty(); }));
    EXPECT_EQ(display_.opened.back().kind, ekHeldSummary);
    // Changes 3 and 4: one removal and one new reply.
    EXPECT_EQ(display_.opened.back().text, HeldSummaryText(CountsOf(3, 5)));
}

}  // namespace
}  // namespace vigilo::test
