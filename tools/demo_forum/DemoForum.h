#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tools/demo_forum/DemoChange.h"
#include "tools/demo_forum/DemoState.h"

namespace vigilo {

// The demo forum's topics, what can be done to them, and its random activity
// (replies now and then, a moderator's removal, a topic that vanishes and
// comes back). Plain code: the caller supplies the time and serialises calls.
class DemoForum {
public:
    using Clock = std::chrono::system_clock;

    // Bounds that keep a hostile control request from growing the state without end.
    static constexpr int kMaxRepliesPerTopic = 10000;
    static constexpr int kMaxCountPerAction = 1000;
    // Random activity never hides more topics than this at once.
    static constexpr std::size_t kMaxDeletedAtOnce = 2;

    enum class Result { Done, NoTopic, Deleted, NotDeleted, TooMany };

    DemoForum(DemoState state, uint64_t seed);

    const DemoState& state() const { return state_; }
    // Any topic with this number, deleted ones included; nullptr when none.
    const DemoTopic* topic(int64_t id) const;
    // What the checker answers: the count, or -1 for a missing or deleted topic.
    int32_t replyCount(int64_t id) const;
    // The title (UTF-8), or nullopt for a missing or deleted topic.
    std::optional<std::string> title(int64_t id) const;

    // count is 1 to kMaxCountPerAction; the caller checks it.
    Result AddReplies(int64_t id, int count, Clock::time_point now);
    // Takes the newest replies away; never below 0.
    Result RemoveReplies(int64_t id, int count);
    Result DeleteTopic(int64_t id);
    Result RestoreTopic(int64_t id);

    // About perMinute random changes a minute, never two within `quiet`; the
    // first no earlier than now + quiet. perMinute 0 stops the activity.
    void setActivity(double perMinute, std::chrono::seconds quiet, Clock::time_point now);
    // Makes every random change due by `now`, each at its own moment.
    std::vector<DemoChange> Advance(Clock::time_point now);
    // When the next random change is due; nullopt while there is no activity.
    std::optional<Clock::time_point> nextChangeAt() const;

private:
    // A machine that slept for a day does not replay a day of activity.
    static constexpr int kMaxCatchUp = 100;

    DemoTopic* Find(int64_t id);
    std::optional<DemoChange> RandomChange(Clock::time_point at);
    Clock::duration NextGap();
    double Uniform();
    std::size_t Pick(std::size_t n);

    DemoState state_;
    std::mt19937_64 random_;
    std::vector<DemoChange::Kind> deck_;
    double perMinute_ = 0;
    std::chrono::seconds quiet_{0};
    Clock::time_point nextChange_;
};

}  // namespace vigilo
