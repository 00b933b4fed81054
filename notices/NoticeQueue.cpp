#include "notices/NoticeQueue.h"

#include <utility>

#include "notices/hint_manager_unit.h"

namespace vigilo {

void HeldNotices::append(PendingNotice notice) {
    ++count_;
    // A notice without a topic (none is queued so today) counts on its own.
    const uint64_t topic = notice.post.serial != 0 ? notice.post.serial : UINT64_MAX - count_;
    switch (notice.kind) {
        case 0:
            removedReplies_.insert(topic);
            break;
        case 1:
            newReplies_.insert(topic);
            break;
        case 2:
            deleted_.insert(topic);
            break;
        default:
            break;
    }
    if (kept_.size() < kKept) kept_.push_back(std::move(notice));
}

void HeldNotices::clear() {
    kept_.clear();
    count_ = 0;
    newReplies_.clear();
    removedReplies_.clear();
    deleted_.clear();
}

HeldCounts HeldNotices::topics() const {
    return {static_cast<int>(newReplies_.size()), static_cast<int>(removedReplies_.size()),
            static_cast<int>(deleted_.size())};
}

NoticeQueue::NoticeQueue(CHintManager& hints, std::function<bool()> hold, Timing timing)
    : hints_(hints), hold_(std::move(hold)), timing_(timing) {
    spacer_.setSingleShot(true);
    spacer_.setInterval(timing_.spacing);
    spacer_.setTimerType(Qt::PreciseTimer);
    connect(&spacer_, &QTimer::timeout, this, &NoticeQueue::OpenNext);
    holdCheck_.setInterval(timing_.holdCheck);
    connect(&holdCheck_, &QTimer::timeout, this, &NoticeQueue::Reconsider);
}

void NoticeQueue::Add(PendingNotice notice) {
    if (dropped_) return;
    if (holding_) {
        held_.append(std::move(notice));
        return;
    }
    due_.push_back(std::move(notice));
    if (!spacer_.isActive()) OpenNext();
}

void NoticeQueue::OpenNext() {
    if (dropped_) return;
    if (due_.empty()) {
        // The spacing after the last notice has passed with nothing to follow.
        inBurst_ = false;
        return;
    }
    if (hold_ && hold_()) {
        HoldWhatWaits();
        return;
    }
    BeginBurst();
    PendingNotice next = std::move(due_.front());
    due_.pop_front();
    hints_.AddHint(std::move(next.url), std::move(next.text), next.post, next.clickable, next.kind);
    // The pause follows every notice, the last one too, so that the first of
    // a later pass keeps its distance as well.
    spacer_.start();
}

void NoticeQueue::HoldWhatWaits() {
    holding_ = true;
    inBurst_ = false;
    for (PendingNotice& notice : due_) held_.append(std::move(notice));
    due_.clear();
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
    if (held_.count() == 0) return;
    if (held_.count() <= static_cast<std::size_t>(hints_.columnLength())) {
        for (const PendingNotice& notice : held_.kept()) due_.push_back(notice);
        held_.clear();
        if (!spacer_.isActive()) OpenNext();
        return;
    }
    const HeldCounts topics = held_.topics();
    held_.clear();
    BeginBurst();
    hints_.AddSummary(HeldSummaryText(topics));
    spacer_.start();
}

void NoticeQueue::BeginBurst() {
    if (inBurst_) return;
    inBurst_ = true;
    if (onBurst_) onBurst_();
}

void NoticeQueue::Drop() {
    dropped_ = true;
    spacer_.stop();
    holdCheck_.stop();
    due_.clear();
    held_.clear();
}

}  // namespace vigilo
