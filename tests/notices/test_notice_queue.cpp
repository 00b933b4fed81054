// The paced notice queue with real notice windows on the offscreen platform:
// the spacing and the order, the event loop running between two notices,
// bursts, holding and the release, the summary notice and an exit.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <QTest>
#include <QTimer>

#include "notices/HeldSummary.h"
#include "notices/NoticeQueue.h"
#include "tests/notices/NoticeFixture.h"
#include "tests/support/QtApp.h"

namespace vigilo::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class NoticeQueueTest : public NoticeFixture {
protected:
    void SetUp() override {
        queue_ = std::make_unique<NoticeQueue>(
            manager, [this] { return held_; }, NoticeQueue::Timing{spacing_, 20ms});
        queue_->setOnBurst([this] { ++bursts_; });
    }
    void TearDown() override {
        queue_.reset();
        NoticeFixture::TearDown();
    }

    static Notice Queued(const std::string& text, int kind = ekNewReply, PostRef post = {}) {
        return Notice{"http://f/" + text, QString::fromStdString(text), post, kind != ekDeleted,
                      static_cast<EventKind>(kind)};
    }

    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const THintWnd* wnd : manager.hint_list()) texts.push_back(wnd->text.toStdString());
        return texts;
    }

    std::chrono::milliseconds spacing_{60};
    bool held_ = false;
    int bursts_ = 0;
    std::unique_ptr<NoticeQueue> queue_;
};

TEST_F(NoticeQueueTest, OpensTheFirstAtOnceAndTheRestASpacingApartWhileTheLoopRuns) {
    // A quick timer of the event loop: its ticks between two notices show
    // that nothing blocked the loop for the spacing.
    int ticks = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start();

    for (const char* text : {"1", "2", "3", "4"}) queue_->Add(Queued(text));
    EXPECT_EQ(Texts(), std::vector<std::string>{"1"}) << "the first opens at once";
    EXPECT_EQ(queue_->waiting(), 3u);

    std::vector<Clock::time_point> opened{Clock::now()};
    std::vector<int> ticksAt{ticks};
    ASSERT_TRUE(PumpUntil(
        [&] {
            if (manager.hint_list().size() > opened.size()) {
                opened.push_back(Clock::now());
                ticksAt.push_back(ticks);
            }
            return opened.size() == 4;
        },
        10s));
    EXPECT_EQ(Texts(), (std::vector<std::string>{"1", "2", "3", "4"}));
    for (std::size_t i = 1; i < opened.size(); ++i) {
        EXPECT_GE(opened[i] - opened[i - 1], spacing_ - 5ms) << "notice " << i + 1;
        EXPECT_GT(ticksAt[i], ticksAt[i - 1]) << "the loop ran before notice " << i + 1;
    }

    // The pause follows the last notice too: one more keeps its distance.
    queue_->Add(Queued("5"));
    EXPECT_EQ(manager.hint_list().size(), 4u);
    ASSERT_TRUE(PumpUntil([&] { return manager.hint_list().size() == 5; }));
    EXPECT_GE(Clock::now() - opened.back(), spacing_ - 5ms);
    EXPECT_EQ(bursts_, 1) << "one run of notices is one burst";
}

TEST_F(NoticeQueueTest, ANoticeAfterAQuietSpellBeginsANewBurst) {
    queue_->Add(Queued("1"));
    queue_->Add(Queued("2"));
    ASSERT_TRUE(PumpUntil([&] { return manager.hint_list().size() == 2; }));
    EXPECT_EQ(bursts_, 1);
    // Well after the spacing that followed the second.
    QTest::qWait(static_cast<int>(3 * spacing_.count()));
    queue_->Add(Queued("3"));
    EXPECT_EQ(manager.hint_list().size(), 3u) << "nothing to wait for";
    EXPECT_EQ(bursts_, 2);
}

struct ReleaseCase {
    const char* name;
    std::vector<int> kinds;   // of the held notices, in order
    std::vector<int> topics;  // the topic of each (an index into the fixture's topics)
    bool summary;
    HeldCounts counts;  // for a summary
};

class ReleaseTest : public NoticeQueueTest, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(ReleaseTest, FewHeldOpenAsUsualAndManyBecomeOneSummary) {
    const ReleaseCase& c = GetParam();
    std::vector<PostRef> topics;
    for (uint32_t id = 1; id <= 12; ++id) topics.push_back(addTopic(id));

    held_ = true;
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < c.kinds.size(); ++i) {
        texts.push_back("n" + std::to_string(i));
        queue_->Add(Queued(texts.back(), c.kinds[i], topics.at(c.topics[i])));
    }
    ASSERT_TRUE(queue_->holding());
    EXPECT_EQ(queue_->held().count(), c.kinds.size());
    QTest::qWait(100);
    EXPECT_TRUE(manager.hint_list().empty()) << "nothing opens while held";
    EXPECT_EQ(bursts_, 0) << "no sound while held";

    // The gate is asked again by itself: no word is needed for the release.
    held_ = false;
    if (c.summary) {
        ASSERT_TRUE(PumpUntil([&] { return !manager.hint_list().empty(); }));
        QTest::qWait(static_cast<int>(3 * spacing_.count()));
        ASSERT_EQ(manager.hint_list().size(), 1u);
        const THintWnd* summary = manager.hint_list().front();
        EXPECT_EQ(summary->kind, ekHeldSummary);
        EXPECT_FALSE(summary->clickable);
        EXPECT_EQ(summary->home, QPoint(761, 768)) << "in the first slot";
        EXPECT_EQ(summary->text, HeldSummaryText(c.counts)) << summary->text.toStdString();
    } else {
        ASSERT_TRUE(PumpUntil([&] { return manager.hint_list().size() == c.kinds.size(); }));
        EXPECT_EQ(Texts(), texts);
    }
    EXPECT_FALSE(queue_->holding());
    EXPECT_EQ(queue_->held().count(), 0u);
    EXPECT_EQ(bursts_, 1) << "one sound at the release";
}

INSTANTIATE_TEST_SUITE_P(
    Held, ReleaseTest,
    ::testing::Values(ReleaseCase{"Three", {1, 0, 2}, {0, 1, 2}, false, {}},
                      ReleaseCase{"AFullColumn", {1, 1, 1, 1}, {0, 1, 2, 3}, false, {}},
                      ReleaseCase{
                          "OneMoreThanAColumn", {1, 1, 1, 1, 1}, {0, 1, 2, 3, 4}, true, {5, 0, 0}},
                      // Twelve notices about ten topics: a topic twice changed counts once.
                      ReleaseCase{"Twelve",
                                  {1, 1, 1, 1, 1, 1, 1, 0, 0, 2, 1, 0},
                                  {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 7},
                                  true,
                                  {7, 2, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NoticeQueueTest, AHoldBeginningInABurstHoldsTheRestInOrder) {
    for (const char* text : {"1", "2", "3"}) queue_->Add(Queued(text));
    ASSERT_EQ(manager.hint_list().size(), 1u);
    held_ = true;  // the user went full screen after the first
    ASSERT_TRUE(PumpUntil([&] { return queue_->holding(); }));
    EXPECT_EQ(queue_->held().count(), 2u);
    EXPECT_EQ(queue_->waiting(), 0u);
    held_ = false;
    queue_->Reconsider();
    ASSERT_TRUE(PumpUntil([&] { return manager.hint_list().size() == 3; }));
    EXPECT_EQ(Texts(), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(bursts_, 2) << "the first burst, then the release";
}

TEST_F(NoticeQueueTest, AnExitForgetsWhatWaitsAndWhatIsHeld) {
    for (const char* text : {"1", "2", "3"}) queue_->Add(Queued(text));
    queue_->Drop();
    held_ = true;
    queue_->Add(Queued("4"));
    QTest::qWait(static_cast<int>(3 * spacing_.count()));
    EXPECT_EQ(Texts(), std::vector<std::string>{"1"});
    EXPECT_EQ(queue_->waiting(), 0u);
    EXPECT_EQ(queue_->held().count(), 0u);
}

TEST(HeldNoticesTest, KeepsTheFirstFewHundredAndCountsEveryTopic) {
    HeldNotices held;
    const std::size_t total = HeldNotices::kKept + 50;
    for (std::size_t i = 0; i < total; ++i)
        held.append({"", QString::number(i), PostRef{nullptr, i + 1}, true,
                     i % 3 == 0 ? ekRemoved : ekNewReply});
    EXPECT_EQ(held.count(), total);
    ASSERT_EQ(held.kept().size(), HeldNotices::kKept);
    EXPECT_EQ(held.kept().front().text, QStringLiteral("0"));
    EXPECT_EQ(held.kept().back().text, QString::number(HeldNotices::kKept - 1));
    const HeldCounts topics = held.topics();
    EXPECT_EQ(topics.removedReplies, static_cast<int>((total + 2) / 3));
    EXPECT_EQ(topics.newReplies + topics.removedReplies, static_cast<int>(total));
    held.clear();
    EXPECT_EQ(held.count(), 0u);
    EXPECT_EQ(held.topics(), HeldCounts{});
}

// A topic muted while its notices wait: they go from every place they can
// be, and the summary counts only the others.
struct WithdrawCase {
    const char* name;
    bool held;            // the notices wait for a hold's end, or only for the spacing
    int muted;            // the withdrawn topic, an index into the fixture's topics
    bool summary;         // what the rest comes out as
    HeldCounts counts;    // for a summary
    std::size_t notices;  // opened, the summary as one
};

class WithdrawTest : public NoticeQueueTest, public ::testing::WithParamInterface<WithdrawCase> {};

TEST_P(WithdrawTest, AMutedTopicsNoticesNeverOpenNorCount) {
    const WithdrawCase& c = GetParam();
    std::vector<PostRef> topics;
    for (uint32_t id = 1; id <= 6; ++id) topics.push_back(addTopic(id));
    held_ = c.held;
    // Six topics: 0 changed twice (a new reply, then a removal), 5 deleted.
    const std::vector<std::pair<int, int>> notices{
        {0, ekNewReply}, {1, ekNewReply}, {2, ekNewReply}, {3, ekRemoved},
        {4, ekNewReply}, {0, ekRemoved},  {5, ekDeleted}};
    for (const auto& [topic, kind] : notices)
        queue_->Add(Queued("t" + std::to_string(topic) + "k" + std::to_string(kind), kind,
                           topics[static_cast<std::size_t>(topic)]));
    const std::size_t openedBefore = manager.hint_list().size();
    queue_->Withdraw(topics[static_cast<std::size_t>(c.muted)].serial);
    if (c.held) {
        EXPECT_EQ(queue_->held().count(), c.muted == 0 ? 5u : 6u);
    }

    held_ = false;
    queue_->Reconsider();
    ASSERT_TRUE(PumpUntil([&] { return manager.hint_list().size() >= c.notices; }));
    QTest::qWait(static_cast<int>(4 * spacing_.count()));
    const std::string mark = "t" + std::to_string(c.muted) + "k";
    ASSERT_EQ(manager.hint_list().size(), c.notices);
    for (std::size_t i = openedBefore; i < Texts().size(); ++i)
        EXPECT_NE(Texts()[i].rfind(mark, 0), 0u) << Texts()[i];
    if (c.summary) {
        EXPECT_EQ(manager.hint_list().front()->text, HeldSummaryText(c.counts))
            << manager.hint_list().front()->text.toStdString();
    }
    EXPECT_EQ(queue_->held().count(), 0u);
    EXPECT_EQ(queue_->waiting(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Muted, WithdrawTest,
    ::testing::Values(
        // Held, the twice-changed topic muted: five notices of five topics stay,
        // more than a column, so a summary of 3 new, 1 removed, 1 deleted.
        WithdrawCase{"HeldTwiceChangedTopic", true, 0, true, {3, 1, 1}, 1},
        WithdrawCase{"HeldDeletedTopic", true, 5, true, {4, 2, 0}, 1},
        // Not held: the first (topic 0) has opened already; its removal,
        // still waiting, goes with the other waiting ones of topic 0.
        WithdrawCase{"WaitingInABurst", false, 0, false, {}, 6}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HeldNoticesTest, ForgettingATopicTakesItsKeptAndCountedNotices) {
    HeldNotices held;
    const std::size_t total = HeldNotices::kKept + 40;
    // Topic 7 has a notice among those kept and among those only counted.
    for (std::size_t i = 0; i < total; ++i)
        held.append({"", QString::number(i), PostRef{nullptr, i % 20 + 1}, true, ekNewReply});
    ASSERT_EQ(held.topics().newReplies, 20);
    held.remove(7);
    EXPECT_EQ(held.count(), total - total / 20);
    EXPECT_EQ(held.topics().newReplies, 19);
    for (const Notice& notice : held.kept()) EXPECT_NE(notice.post.serial, 7u);
    EXPECT_EQ(held.kept().size(), HeldNotices::kKept - HeldNotices::kKept / 20);
    // A topic never held changes nothing.
    held.remove(99);
    EXPECT_EQ(held.count(), total - total / 20);
}

TEST_F(NoticeQueueTest, ALeftClickOnTheSummaryBringsTheWindowAndARightClickOnlyClosesIt) {
    manager.AddSummary(QStringLiteral("held"));
    manager.AddSummary(QStringLiteral("held again"));
    ASSERT_EQ(manager.hint_list().size(), 2u);
    THintWnd* first = manager.hint_list()[0];
    THintWnd* second = manager.hint_list()[1];
    EXPECT_EQ(first->home, QPoint(761, 768));
    EXPECT_EQ(second->home, QPoint(761, 768)) << "each summary takes the first slot";

    QTest::mouseClick(second, Qt::RightButton, Qt::NoModifier, QPoint(130, 74));
    EXPECT_TRUE(host.calls.empty());
    QTest::mouseClick(first, Qt::LeftButton, Qt::NoModifier, QPoint(130, 74));
    EXPECT_EQ(host.calls, std::vector<std::string>{"BringForward"})
        << "no topic to mark, no page to open";
    EXPECT_TRUE(manager.hint_list().empty()) << "either click closes it";
}

}  // namespace
}  // namespace vigilo::test
