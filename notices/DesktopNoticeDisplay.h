#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>

#include "notices/NoticeDisplay.h"
#include "notices/NoticeHost.h"
#include "platform/desktop/NotificationServer.h"

namespace vigilo {

// Notices in the desktop's notification centre, or the cards: whichever is
// chosen, and the cards for any notice no server takes in time. On the
// server a topic has one notice at a time: a newer change replaces it, and
// it is withdrawn once the topic is seen another way. Its actions do what a
// click on a card does. User-interface thread only.
class DesktopNoticeDisplay : public QObject, public NoticeDisplay {
    Q_OBJECT

public:
    // Neither is owned; both must outlive the display.
    DesktopNoticeDisplay(NoticeHost& host, NotificationServer& server, NoticeDisplay& cards,
                         QObject* parent = nullptr);

    // Off: every notice is a card.
    void setUseServer(bool on) { useServer_ = on; }
    bool usesServer() const { return useServer_; }

    void Open(Notice notice) override;
    // As many as the cards' column: a release that would overflow one column
    // of cards would bury the server's stack too, and a notice that falls
    // back to a card must still find a slot.
    int ReleaseLimit() const override { return cards_.ReleaseLimit(); }

    // The topics were seen another way (the window, "Отметить все
    // просмотренными", the topic gone from the list): their notices go.
    void Withdraw(const std::vector<PostRef>& topics);

    // The server's ids of the notices it shows now, one per topic (and the
    // summary's).
    std::vector<uint32_t> shownIds() const;
    // How many notices the server has answered for (with an id or without).
    int answers() const { return answers_; }

    // What the server is asked to show for a notice.
    static NotificationServer::Message MessageFor(const Notice& notice);

private:
    // The notice of one topic on the server, or on its way there.
    struct Shown {
        Notice notice;
        uint32_t id = 0;             // 0: not shown (yet)
        bool asking = false;         // a Notify is under way
        bool withdrawn = false;      // seen while asking: close it once shown
        std::optional<Notice> next;  // a newer change that came while asking
    };

    // The summary has no topic: it replaces the previous summary.
    static uint64_t KeyOf(const Notice& notice);
    void Send(uint64_t key, Notice notice);
    void Answered(uint64_t key, const Notice& notice, uint32_t id);
    void Acted(uint32_t id, const QString& action);
    void Closed(uint32_t id);
    // One line on stderr whenever the server starts or stops taking notices.
    void Reached(bool reached);

    NoticeHost& host_;
    NotificationServer& server_;
    NoticeDisplay& cards_;
    bool useServer_ = false;
    std::optional<bool> reached_;
    int answers_ = 0;
    std::map<uint64_t, Shown> shown_;  // by the topic's serial; 0: the summary
};

}  // namespace vigilo
