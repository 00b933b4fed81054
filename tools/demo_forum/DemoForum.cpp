/*
 * Holds the topics, applies requested changes to them and plays random activity along a timeline.
 * setActivity fixes the rate and the first due time; Advance then steps nextChange_ up to the
 * caller's time, with RandomChange making each change and NextGap spacing them. Requested and
 * random changes work on the same state_ and draw new serials from the same counter. Deleting only
 * sets a flag, so a restored topic comes back with its replies.
 */
#include "tools/demo_forum/DemoForum.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vigilo {

namespace {

int64_t Seconds(DemoForum::Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace

DemoForum::DemoForum(DemoState state, uint64_t seed) : state_(std::move(state)), random_(seed) {}

const DemoTopic* DemoForum::topic(int64_t id) const {
    for (const auto& t : state_.topics)
        if (t.id == id) return &t;
    return nullptr;
}

DemoTopic* DemoForum::Find(int64_t id) {
    return const_cast<DemoTopic*>(std::as_const(*this).topic(id));
}

int32_t DemoForum::replyCount(int64_t id) const {
    const DemoTopic* t = topic(id);
    if (!t || t->deleted) return -1;
    return static_cast<int32_t>(t->replies.size());
}

std::optional<std::string> DemoForum::title(int64_t id) const {
    const DemoTopic* t = topic(id);
    if (!t || t->deleted) return std::nullopt;
    return t->title;
}

DemoForum::Result DemoForum::AddReplies(int64_t id, int count, Clock::time_point now) {
    DemoTopic* t = Find(id);
    if (!t) return Result::NoTopic;
    if (t->deleted) return Result::Deleted;
    // The negative test must come first, since the cast would turn -1 into a huge number. The
    // request is all or nothing: at 9998 replies a count of 2 fits, while 3 adds none.
    if (count < 0 || t->replies.size() + static_cast<std::size_t>(count) > kMaxRepliesPerTopic)
        return Result::TooMany;
    for (int i = 0; i < count; ++i) t->replies.push_back({state_.nextSerial++, Seconds(now)});
    return Result::Done;
}

DemoForum::Result DemoForum::RemoveReplies(int64_t id, int count) {
    DemoTopic* t = Find(id);
    if (!t) return Result::NoTopic;
    if (t->deleted) return Result::Deleted;
    // A negative count becomes 0 and one above the size becomes the size, so 5 taken from 3
    // replies leaves an empty topic. nextSerial is not wound back, which keeps removed serials
    // from being used again.
    const std::size_t n = std::min(t->replies.size(), static_cast<std::size_t>(std::max(count, 0)));
    t->replies.resize(t->replies.size() - n);
    return Result::Done;
}

DemoForum::Result DemoForum::DeleteTopic(int64_t id) {
    DemoTopic* t = Find(id);
    if (!t) return Result::NoTopic;
    if (t->deleted) return Result::Deleted;
    t->deleted = true;
    return Result::Done;
}

DemoForum::Result DemoForum::RestoreTopic(int64_t id) {
    DemoTopic* t = Find(id);
    if (!t) return Result::NoTopic;
    if (!t->deleted) return Result::NotDeleted;
    t->deleted = false;
    return Result::Done;
}

void DemoForum::setActivity(double perMinute, std::chrono::seconds quiet, Clock::time_point now) {
    // NaN and infinity become 0, which means no activity.
    perMinute_ = std::isfinite(perMinute) ? std::max(perMinute, 0.0) : 0.0;
    quiet_ = std::max(quiet, std::chrono::seconds(0));
    // NextGap reads both perMinute_ and quiet_ and divides by the rate, so both are set first and
    // a zero rate never gets there.
    if (perMinute_ > 0) nextChange_ = now + quiet_ + NextGap();
}

std::optional<DemoForum::Clock::time_point> DemoForum::nextChangeAt() const {
    if (perMinute_ <= 0) return std::nullopt;
    return nextChange_;
}

std::vector<DemoChange> DemoForum::Advance(Clock::time_point now) {
    std::vector<DemoChange> changes;
    if (perMinute_ <= 0) return changes;
    for (int made = 0; nextChange_ <= now; ++made) {
        // After 100 changes the rest of the backlog is dropped and the schedule starts afresh from
        // now.
        if (made == kMaxCatchUp) {
            nextChange_ = now + quiet_ + NextGap();
            break;
        }
        // The change is stamped with its due time, not with now, so a late call still spreads
        // replies over the period it covers. With no topics there is no change, but the schedule
        // moves on.
        if (auto change = RandomChange(nextChange_)) changes.push_back(*change);
        nextChange_ += quiet_ + NextGap();
    }
    return changes;
}

// The gap beyond the quiet time: exponential, so that the changes come at
// random moments, with the mean that gives perMinute changes a minute.
DemoForum::Clock::duration DemoForum::NextGap() {
    // At 1.5 a minute with 10 quiet seconds, 60 / 1.5 - 10 leaves a mean of 30 seconds. At 12 a
    // minute it is 5 - 10, below zero, so the quiet time wins and changes come every 10 seconds.
    const double meanSeconds = 60.0 / perMinute_ - static_cast<double>(quiet_.count());
    if (meanSeconds <= 0) return Clock::duration::zero();
    // Uniform is below 1, so the logarithm never sees 0. A draw of 0.5 with a mean of 30 gives
    // about 20.8 seconds.
    const double seconds = -std::log(1.0 - Uniform()) * meanSeconds;
    // Cut the exponential's far tail (ten means is already rare) and stay
    // within what the clock's duration can hold.
    const double capped = std::min({seconds, 10 * meanSeconds, 1e8});
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(capped));
}

double DemoForum::Uniform() {
    // 53 random bits: the same sequence for a seed on every platform.
    return static_cast<double>(random_() >> 11) * 0x1.0p-53;
}

// n must not be 0; callers check that their list has entries first.
std::size_t DemoForum::Pick(std::size_t n) {
    return static_cast<std::size_t>(random_() % n);
}

// The kinds are dealt from a shuffled deck, so that every kind of change
// comes within one or two decks of the activity, not just on average.
std::optional<DemoChange> DemoForum::RandomChange(Clock::time_point at) {
    using Kind = DemoChange::Kind;
    if (deck_.empty()) {
        deck_ = {Kind::Reply, Kind::Reply,  Kind::Reply,  Kind::Reply,
                 Kind::Reply, Kind::Remove, Kind::Delete, Kind::Restore};
        // Fisher-Yates shuffle: Pick(i + 1) may return i itself, leaving a card in place, which an
        // even shuffle needs.
        for (std::size_t i = deck_.size() - 1; i > 0; --i) std::swap(deck_[i], deck_[Pick(i + 1)]);
    }
    Kind kind = deck_.back();
    deck_.pop_back();

    // These pointers into state_.topics hold because nothing below adds or erases a topic.
    std::vector<DemoTopic*> visible, withReplies, hidden;
    for (auto& t : state_.topics) {
        (t.deleted ? hidden : visible).push_back(&t);
        if (!t.deleted && !t.replies.empty()) withReplies.push_back(&t);
    }
    // A kind that cannot happen now becomes a reply.
    if (kind == Kind::Delete && (hidden.size() >= kMaxDeletedAtOnce || visible.size() < 2))
        kind = Kind::Reply;
    if (kind == Kind::Restore && hidden.empty()) kind = Kind::Reply;
    if (kind == Kind::Remove && withReplies.empty()) kind = Kind::Reply;
    // This test comes last because the ones above may just have turned the kind into Reply. When
    // every topic is hidden, bringing one back is the change left to make.
    if (kind == Kind::Reply && visible.empty()) {
        if (hidden.empty()) return std::nullopt;
        kind = Kind::Restore;
    }

    DemoTopic* t = nullptr;
    switch (kind) {
        case Kind::Reply:
            t = visible[Pick(visible.size())];
            if (t->replies.size() < kMaxRepliesPerTopic)
                t->replies.push_back({state_.nextSerial++, Seconds(at)});
            break;
        case Kind::Remove:
            t = withReplies[Pick(withReplies.size())];
            t->replies.pop_back();
            break;
        case Kind::Delete:
            t = visible[Pick(visible.size())];
            t->deleted = true;
            break;
        case Kind::Restore:
            t = hidden[Pick(hidden.size())];
            t->deleted = false;
            break;
    }
    return DemoChange{kind, t->id, t->deleted ? -1 : static_cast<int32_t>(t->replies.size()), at};
}

}  // namespace vigilo
