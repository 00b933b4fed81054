// The whole program against a checker whose every count changes at every
// pass, with the interval at one step: changes come far faster than notices
// open. The notices waiting in order stay bounded, and what could not wait
// is told by one summary with the right numbers once the queue has drained.
#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "notices/HeldSummary.h"
#include "notices/NoticeQueue.h"
#include "notices/hint_manager_unit.h"
#include "notices/hint_unit.h"
#include "tests/reliability/ChangingChecker.h"
#include "tests/support/AppHarness.h"
#include "tests/support/DataFileImages.h"
#include "tests/support/QtApp.h"

namespace vigilo::test {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kTopicBase = 501;
constexpr uint32_t kTopicCount = 20;

class NoticeFlood : public ::testing::Test, public AppHarness {
protected:
    void SetUp() override {
        EnsureQtApp<QApplication>();
        SetUpHarness();
        if (HasFatalFailure()) return;
        // Every count request first changes its own topic and one more.
        checker_ = std::make_unique<ChangingChecker>(20261218, 100);
        std::vector<TopicBytes> topics;
        for (uint32_t i = 0; i < kTopicCount; ++i) {
            const uint32_t id = kTopicBase + i;
            const std::string title = "Topic " + std::to_string(id);
            checker_->setTopic(id, {title, 30});
            topics.push_back({title, 3, id, 30, 30, "", 45365.5, 0, 0});
        }
        SetupBytes setup;
        setup.checkerUrl = checker_->url();
        setup.interval = 1;  // one step of the wait between passes
        WriteFile(Path("setup.dat"), SetupFileBytes(setup));
        WritePosts(Path("posts.dat"), topics);

        Program::Environment environment;
        environment.life.timing.step = 5ms;
        environment.life.watchSignals = false;
        environment.notices.spacing = 10ms;
        environment.trayAvailable = [] { return false; };
        MakeWindow(std::move(environment));
        ASSERT_TRUE(window_->started());
    }
    void TearDown() override {
        if (window_ && window_->started() && !closed_) window_->N1Click();
        TearDownHarness();
        checker_.reset();
    }

    const THintWnd* Summary() const {
        for (const THintWnd* wnd : hints_->hint_list())
            if (wnd->kind == ekHeldSummary) return wnd;
        return nullptr;
    }

    std::unique_ptr<ChangingChecker> checker_;
};

TEST_F(NoticeFlood, WaitingNoticesStayBoundedAndTheRestBecomeOneSummary) {
    const NoticeQueue& queue = program_->notices;
    std::size_t mostWaiting = 0;
    // Well beyond what may wait: a few hundred more changes than that.
    ASSERT_TRUE(PumpUntil(
        [&] {
            mostWaiting = std::max(mostWaiting, queue.waiting());
            return queue.overflow().count() > 4 * NoticeQueue::kDueKept;
        },
        60s))
        << "changes counted beyond the bound: " << queue.overflow().count();
    EXPECT_LE(mostWaiting, NoticeQueue::kDueKept);
    EXPECT_EQ(Summary(), nullptr) << "nothing is told before the queue drains";

    // The forum calms down; once a whole pass has gone by without a change,
    // what was counted is final.
    checker_->freeze();
    const std::size_t requestsAtFreeze = checker_->listenerRequests();
    ASSERT_TRUE(PumpUntil(
        [&] { return checker_->listenerRequests() >= requestsAtFreeze + 2 * kTopicCount; }, 30s));
    const HeldCounts counted = queue.overflow().topics();
    EXPECT_GT(counted.newReplies + counted.removedReplies + counted.deleted, 0);
    for (int n : {counted.newReplies, counted.removedReplies, counted.deleted})
        EXPECT_LE(n, static_cast<int>(kTopicCount)) << "each topic counts once per kind";

    ASSERT_TRUE(PumpUntil([&] { return Summary() != nullptr; }, 60s))
        << queue.waiting() << " still waiting";
    EXPECT_EQ(queue.waiting(), 0u) << "the summary comes after every notice that waited";
    EXPECT_EQ(Summary()->text, HeldSummaryText(counted)) << Summary()->text.toStdString();
    EXPECT_FALSE(Summary()->clickable);
    EXPECT_EQ(queue.overflow().count(), 0u);
}

}  // namespace
}  // namespace vigilo::test
