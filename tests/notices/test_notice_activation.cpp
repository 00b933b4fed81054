// What activating a notice does, whichever display showed it: the one rule,
// run against a recording stand-in for the main window and no widget at all.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "notices/NoticeActivation.h"
#include "tests/notices/RecordingHost.h"
#include "watch/WatchState.h"

namespace vigilo::test {
namespace {

using Calls = std::vector<std::string>;

enum class Topic { Unseen, Seen, Gone };

struct ActivationCase {
    const char* name;
    EventKind kind;
    bool clickable;
    Topic topic;
    Calls calls;     // what the main window is asked, in order
    int isNewAfter;  // of the topic, when it is still listed
};

class NoticeActivation : public ::testing::TestWithParam<ActivationCase> {
protected:
    WatchState state;
    RecordingHost host{state};
};

TEST_P(NoticeActivation, DoesWhatTheNoticesKindAsks) {
    const ActivationCase& c = GetParam();
    auto record = std::make_unique<SPostInfo>();
    record->id = 42;
    record->isNew = c.topic == Topic::Unseen ? 1 : 0;
    PostRef topic;
    {
        std::lock_guard lock(state.watchLock);
        topic = post_list::refTo(state.posts.append(std::move(record)));
    }
    std::unique_ptr<SPostInfo> freed;
    if (c.topic == Topic::Gone) {
        std::lock_guard lock(state.watchLock);
        freed = state.posts.remove(topic.post);
    }
    // The summary and the checker's notices are about no topic.
    const bool summary =
        c.kind == ekHeldSummary || c.kind == ekCheckerLost || c.kind == ekCheckerBack;
    const Notice notice{c.clickable ? "http://forum.test/t?t=42&st=5" : "", QStringLiteral("text"),
                        summary ? PostRef{} : topic, c.clickable, c.kind};

    ActivateNotice(host, notice);

    EXPECT_EQ(host.calls, c.calls);
    if (c.topic != Topic::Gone) {
        EXPECT_EQ(topic.post->isNew, c.isNewAfter);
    }
}

const std::string kPage = "OpenPage:http://forum.test/t?t=42&st=5";

INSTANTIATE_TEST_SUITE_P(
    Kinds, NoticeActivation,
    ::testing::Values(
        ActivationCase{"NewReplyUnseen",
                       ekNewReply,
                       true,
                       Topic::Unseen,
                       {"MarkSeen:42", "UpdateTrayIcon", "SavePosts", kPage},
                       0},
        ActivationCase{"NewReplySeenMeanwhile",
                       ekNewReply,
                       true,
                       Topic::Seen,
                       {"MarkSeen:42", "UpdateTrayIcon", "SavePosts", kPage},
                       0},
        ActivationCase{"NewReplyTopicGone",
                       ekNewReply,
                       true,
                       Topic::Gone,
                       {"MarkSeen:gone", "UpdateTrayIcon", "SavePosts", kPage},
                       0},
        ActivationCase{"RemovedUnseen",
                       ekRemoved,
                       true,
                       Topic::Unseen,
                       {"MarkSeen:42", "UpdateTrayIcon", "SavePosts", kPage},
                       0},
        ActivationCase{"RemovedSeen",
                       ekRemoved,
                       true,
                       Topic::Seen,
                       {"MarkSeen:42", "UpdateTrayIcon", "SavePosts", kPage},
                       0},
        // A deleted topic's notice leads nowhere and leaves its mark alone.
        ActivationCase{"DeletedUnseen", ekDeleted, false, Topic::Unseen, {}, 1},
        ActivationCase{"DeletedSeen", ekDeleted, false, Topic::Seen, {}, 0},
        // The summary stands for many topics: it marks none and brings the window.
        ActivationCase{
            "SummaryWithAnUnseenTopic", ekHeldSummary, false, Topic::Unseen, {"BringForward"}, 1},
        ActivationCase{
            "SummaryWithASeenTopic", ekHeldSummary, false, Topic::Seen, {"BringForward"}, 0},
        // The checker's notices lead to no topic: the window comes forward.
        ActivationCase{"CheckerLost", ekCheckerLost, false, Topic::Unseen, {"BringForward"}, 1},
        ActivationCase{"CheckerBack", ekCheckerBack, false, Topic::Unseen, {"BringForward"}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vigilo::test
