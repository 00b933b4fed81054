#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include <QObject>
#include <QTimer>

#include "notices/HeldSummary.h"
#include "watch/Notice.h"

namespace vigilo {

class NoticeDisplay;

// The topics of a run of notices, counted by kind of change: two changes of
// one topic count once.
class NoticeTally {
public:
    void add(const Notice& notice);
    // Everything `other` counted, as if added here.
    void add(const NoticeTally& other);
    // Forgets every notice of one topic (by its serial), as if never added.
    void remove(uint64_t topic);
    void clear();
    // Every notice added, whatever its topic.
    std::size_t count() const { return count_; }
    HeldCounts topics() const;

private:
    std::size_t count_ = 0;
    std::set<uint64_t> newReplies_, removedReplies_, deleted_;
    std::map<uint64_t, std::size_t> perTopic_;  // notices of each topic
};

// The notices held while the user is busy, in order. Only the first kKept
// are kept; the rest are counted, so that a day of changes cannot fill the
// memory, and the topics of all of them are counted by kind for the summary.
class HeldNotices {
public:
    static constexpr std::size_t kKept = 300;

    void append(Notice notice);
    // Notices that were only counted elsewhere: they make the release a summary.
    void append(const NoticeTally& counted);
    // Forgets the notices of one topic, kept or only counted.
    void remove(uint64_t topic);
    void clear();
    // The checker's own notices held, in order; they are kept apart from the
    // count, as no summary tells them. Takes them out.
    std::vector<Notice> takeChecker();
    // Every notice about a topic held, kept or only counted.
    std::size_t count() const { return tally_.count(); }
    const std::deque<Notice>& kept() const { return kept_; }
    HeldCounts topics() const { return tally_.topics(); }

private:
    std::deque<Notice> kept_;
    NoticeTally tally_;
    std::vector<Notice> checker_;
};

// Opens the notices one after another, a fixed spacing apart, from the
// user-interface thread's own timers: nothing waits for them, so the window
// answers throughout a burst. Before each notice the notice gate is asked;
// while it holds, the notices wait and the gate is asked again every
// holdCheck. At the release, held notices that the display opens one by one
// (its ReleaseLimit) open as usual; more become one summary notice.
// Only the first kDueKept notices due wait in order; those beyond are
// counted and told by one summary once the queue has drained, so that a
// checker whose counts change faster than notices open cannot fill the
// memory.
// A burst is a run of notices each opened within the spacing of the one
// before; its beginning is told (onBurst), once.
class NoticeQueue : public QObject {
    Q_OBJECT

public:
    static constexpr std::size_t kDueKept = 300;

    struct Timing {
        std::chrono::milliseconds spacing{250};
        std::chrono::milliseconds holdCheck{1000};
    };

    // `hold` is the notice gate: true while notices must wait. The display
    // is not owned and must outlive the queue.
    NoticeQueue(NoticeDisplay& display, std::function<bool()> hold, Timing timing);

    // Queues notices behind those waiting; the first opens at once when the
    // spacing after the last one has passed and nothing is held.
    void Add(Notice notice);
    void Add(std::vector<Notice> notices);
    // Something the gate reads has changed: a hold may end now rather than
    // at the next look.
    void Reconsider();
    // A topic's notices that wait, are held or only counted go: it was muted
    // meanwhile. A notice already open stays.
    void Withdraw(uint64_t topic);
    // The program ends: nothing more opens, and what waits is forgotten (its
    // changes are saved in the list already).
    void Drop();

    void setOnBurst(std::function<void()> callback) { onBurst_ = std::move(callback); }
    bool holding() const { return holding_; }
    // Notices due to open in order, not held.
    std::size_t waiting() const { return due_.size(); }
    // Notices due beyond kDueKept, only counted.
    const NoticeTally& overflow() const { return overflow_; }
    const HeldNotices& held() const { return held_; }

private:
    void Enqueue(Notice notice);
    void OpenNext();
    void OpenSummary(const HeldCounts& topics);
    void HoldWhatWaits();
    void Release();
    void BeginBurst();

    NoticeDisplay& display_;
    std::function<bool()> hold_;
    Timing timing_;
    std::function<void()> onBurst_;
    std::deque<Notice> due_;
    NoticeTally overflow_;
    HeldNotices held_;
    QTimer spacer_;     // runs for the spacing after each notice opens
    QTimer holdCheck_;  // runs while notices are held
    bool holding_ = false;
    bool inBurst_ = false;
    bool dropped_ = false;
};

}  // namespace vigilo
