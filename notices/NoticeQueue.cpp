/*
 * Spaces notices out in time and holds them back while the desktop wants quiet. Add puts a notice
 * in due_, or only counts it in overflow_ when due_ is full; OpenNext, driven by the spacer timer,
 * hands them to the display one at a time. When hold_ asks for quiet, everything waiting moves to
 * held_, and a second timer asks again until Release puts it back or opens one summary. Tallies
 * count notices and distinct topics separately, so that a summary can speak of topics.
 */
#include "notices/NoticeQueue.h"

#include <utility>
#include <vector>

#include "notices/NoticeDisplay.h"

namespace vigilo {

void NoticeTally::add(const Notice& notice) {
    // Counts notices, while the sets below count topics: two new replies and one removal in the
    // same topic make 3 here, but one topic in each of two sets.
    ++count_;
    // A notice without a topic (none is queued so today) counts on its own.
    const uint64_t topic = notice.post.serial != 0 ? notice.post.serial : UINT64_MAX - count_;
    // Remembered so that remove can take exactly this topic's notices off the count.
    if (notice.post.serial != 0) ++perTopic_[topic];
    switch (notice.kind) {
        case ekRemoved:
            removedReplies_.insert(topic);
            break;
        case ekNewReply:
            newReplies_.insert(topic);
            break;
        case ekDeleted:
            deleted_.insert(topic);
            break;
        case ekHeldSummary:
        case ekCheckerLost:
        case ekCheckerBack:
            break;
    }
}

void NoticeTally::add(const NoticeTally& other) {
    count_ += other.count_;
    newReplies_.insert(other.newReplies_.begin(), other.newReplies_.end());
    removedReplies_.insert(other.removedReplies_.begin(), other.removedReplies_.end());
    deleted_.insert(other.deleted_.begin(), other.deleted_.end());
    for (const auto& [topic, notices] : other.perTopic_) perTopic_[topic] += notices;
}

void NoticeTally::remove(uint64_t topic) {
    const auto found = perTopic_.find(topic);
    if (found == perTopic_.end()) return;
    count_ -= found->second;
    perTopic_.erase(found);
    newReplies_.erase(topic);
    removedReplies_.erase(topic);
    deleted_.erase(topic);
}

void NoticeTally::clear() {
    count_ = 0;
    newReplies_.clear();
    removedReplies_.clear();
    deleted_.clear();
    perTopic_.clear();
}

HeldCounts NoticeTally::topics() const {
    return {static_cast<int>(newReplies_.size()), static_cast<int>(removedReplies_.size()),
            static_cast<int>(deleted_.size())};
}

void HeldNotices::append(Notice notice) {
    // The checker's notices are about no topic: a summary could not tell them.
    if (notice.kind == ekCheckerLost || notice.kind == ekCheckerBack) {
        checker_.push_back(std::move(notice));
        return;
    }
    tally_.add(notice);
    // Past kKept a notice is only counted. A count above kept_.size() is how Release sees that
    // some texts are gone.
    if (kept_.size() < kKept) kept_.push_back(std::move(notice));
}

void HeldNotices::append(const NoticeTally& counted) {
    tally_.add(counted);
}

std::vector<Notice> HeldNotices::takeChecker() {
    return std::exchange(checker_, {});
}

void HeldNotices::remove(uint64_t topic) {
    std::erase_if(kept_, [topic](const Notice& notice) { return notice.post.serial == topic; });
    tally_.remove(topic);
}

void HeldNotices::clear() {
    checker_.clear();
    kept_.clear();
    tally_.clear();
}

NoticeQueue::NoticeQueue(NoticeDisplay& display, std::function<bool()> hold, Timing timing)
    : display_(display), hold_(std::move(hold)), timing_(timing) {
    spacer_.setSingleShot(true);
    spacer_.setInterval(timing_.spacing);
    // Qt's default coarse timer may be off by some percent, which would make the spacing uneven.
    spacer_.setTimerType(Qt::PreciseTimer);
    connect(&spacer_, &QTimer::timeout, this, &NoticeQueue::OpenNext);
    holdCheck_.setInterval(timing_.holdCheck);
    connect(&holdCheck_, &QTimer::timeout, this, &NoticeQueue::Reconsider);
}

void NoticeQueue::Add(Notice notice) {
    if (dropped_) return;
    Enqueue(std::move(notice));
    // While holding or within the spacing a timer is running that will take the notice up, so
    // opening it here would break the pause or the quiet.
    if (!holding_ && !spacer_.isActive()) OpenNext();
}

void NoticeQueue::Add(std::vector<Notice> notices) {
    if (dropped_) return;
    for (Notice& notice : notices) Enqueue(std::move(notice));
    if (!holding_ && !spacer_.isActive()) OpenNext();
}

void NoticeQueue::Enqueue(Notice notice) {
    if (holding_)
        held_.append(std::move(notice));
    else if (due_.size() < kDueKept)
        due_.push_back(std::move(notice));
    else
        overflow_.add(notice);
}

void NoticeQueue::OpenNext() {
    if (dropped_) return;
    if (due_.empty() && overflow_.count() == 0) {
        // The spacing after the last notice has passed with nothing to follow.
        inBurst_ = false;
        return;
    }
    // Asked before each notice, so quiet that begins in the middle of a burst stops the rest of
    // it. An empty hold_ means notices are not held.
    if (hold_ && hold_()) {
        HoldWhatWaits();
        return;
    }
    if (due_.empty()) {
        // What could not wait in order is told once the rest has opened.
        const HeldCounts topics = overflow_.topics();
        overflow_.clear();
        OpenSummary(topics);
        return;
    }
    BeginBurst();
    Notice next = std::move(due_.front());
    due_.pop_front();
    display_.Open(std::move(next));
    // The pause follows every notice, the last one too, so that the first of
    // a later pass keeps its distance as well.
    spacer_.start();
}

void NoticeQueue::OpenSummary(const HeldCounts& topics) {
    BeginBurst();
    display_.Open({std::string(), HeldSummaryText(topics), PostRef{}, false, ekHeldSummary});
    spacer_.start();
}

void NoticeQueue::HoldWhatWaits() {
    // From here on Enqueue sends new notices straight to held_, so due_ stays empty until Release.
    holding_ = true;
    inBurst_ = false;
    for (Notice& notice : due_) held_.append(std::move(notice));
    due_.clear();
    // Comes in as counts without texts, so if any of it remains at release, a summary is certain.
    held_.append(overflow_);
    overflow_.clear();
    holdCheck_.start();
}

void NoticeQueue::Reconsider() {
    if (!holding_ || dropped_) return;
    if (hold_ && hold_()) return;
    Release();
}

void NoticeQueue::Release() {
    holding_ = false;
    holdCheck_.stop();
    // Taken out first, because held_.clear() below would discard the checker's notices too.
    std::vector<Notice> checker = held_.takeChecker();
    // A summary also when some were only counted: the kept ones alone would
    // leave those out (a withdrawn topic may have taken the kept places).
    if (held_.count() > static_cast<std::size_t>(display_.ReleaseLimit()) ||
        held_.count() > held_.kept().size()) {
        const HeldCounts topics = held_.topics();
        held_.clear();
        OpenSummary(topics);
    } else {
        for (const Notice& notice : held_.kept()) due_.push_back(notice);
        held_.clear();
    }
    // The checker's notices follow, each on its own.
    for (Notice& notice : checker) due_.push_back(std::move(notice));
    // After a summary the spacer already runs and will open the checker's notices; otherwise the
    // first one opens now, and OpenNext asks hold_ once more.
    if (!due_.empty() && !spacer_.isActive()) OpenNext();
}

// Calls onBurst_ once per run of notices. A run ends when the spacing passes with nothing waiting
// or when holding starts, so three notices added together make one call.
void NoticeQueue::BeginBurst() {
    if (inBurst_) return;
    inBurst_ = true;
    if (onBurst_) onBurst_();
}

void NoticeQueue::Withdraw(uint64_t topic) {
    // Notices without a topic, such as the checker's, carry serial 0 and would all be removed.
    if (topic == 0) return;
    std::erase_if(due_, [topic](const Notice& notice) { return notice.post.serial == topic; });
    overflow_.remove(topic);
    held_.remove(topic);
}

void NoticeQueue::Drop() {
    // Turns away later calls to Add, so nothing can start the timers again.
    dropped_ = true;
    spacer_.stop();
    holdCheck_.stop();
    due_.clear();
    overflow_.clear();
    held_.clear();
}

}  // namespace vigilo
