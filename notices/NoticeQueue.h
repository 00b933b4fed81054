#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <string>

#include <QObject>
#include <QString>
#include <QTimer>

#include "notices/HeldSummary.h"
#include "watch/post_list.h"

namespace vigilo {

class CHintManager;

// A notice waiting to open: what CHintManager::AddHint takes.
struct PendingNotice {
    std::string url;  // Windows-1251, empty for a notice that is not clickable
    QString text;
    PostRef post;
    bool clickable = false;
    int kind = 0;
};

// The notices held while the user is busy, in order. Only the first kKept
// are kept; the rest are counted, so that a day of changes cannot fill the
// memory, and the topics of all of them are counted by kind for the summary.
class HeldNotices {
public:
    static constexpr std::size_t kKept = 300;

    void append(PendingNotice notice);
    void clear();
    // Every notice held, kept or only counted.
    std::size_t count() const { return count_; }
    const std::deque<PendingNotice>& kept() const { return kept_; }
    HeldCounts topics() const;

private:
    std::deque<PendingNotice> kept_;
    std::size_t count_ = 0;
    // Topics by identity, so that two changes of one topic count once.
    std::set<uint64_t> newReplies_, removedReplies_, deleted_;
};

// Opens the notices one after another, a fixed spacing apart, from the
// user-interface thread's own timers: nothing waits for them, so the window
// answers throughout a burst. Before each notice the notice gate is asked;
// while it holds, the notices wait and the gate is asked again every
// holdCheck. At the release, held notices that fit into one column of slots
// open as usual; more become one summary notice in the first slot.
// A burst is a run of notices each opened within the spacing of the one
// before; its beginning is told (onBurst), once.
class NoticeQueue : public QObject {
    Q_OBJECT

public:
    struct Timing {
        std::chrono::milliseconds spacing{250};
        std::chrono::milliseconds holdCheck{1000};
    };

    // `hold` is the notice gate: true while notices must wait.
    NoticeQueue(CHintManager& hints, std::function<bool()> hold, Timing timing);

    // Queues a notice behind those waiting; it opens at once when the spacing
    // after the last one has passed and nothing is held.
    void Add(PendingNotice notice);
    // Something the gate reads has changed: a hold may end now rather than
    // at the next look.
    void Reconsider();
    // The program ends: nothing more opens, and what waits is forgotten (its
    // changes are saved in the list already).
    void Drop();

    void setOnBurst(std::function<void()> callback) { onBurst_ = std::move(callback); }
    bool holding() const { return holding_; }
    // Notices due to open, not held.
    std::size_t waiting() const { return due_.size(); }
    const HeldNotices& held() const { return held_; }

private:
    void OpenNext();
    void HoldWhatWaits();
    void Release();
    void BeginBurst();

    CHintManager& hints_;
    std::function<bool()> hold_;
    Timing timing_;
    std::function<void()> onBurst_;
    std::deque<PendingNotice> due_;
    HeldNotices held_;
    QTimer spacer_;     // runs for the spacing after each notice opens
    QTimer holdCheck_;  // runs while notices are held
    bool holding_ = false;
    bool inBurst_ = false;
    bool dropped_ = false;
};

}  // namespace vigilo
