/*
 * Routes each notice to the desktop's notification server or to the cards and keeps, per topic,
 * one entry for what the server shows or is being asked to show. Open sends a message, and the
 * server's answer comes back through Answered, which stores the id or falls back to a card. A
 * change or a withdrawal that comes while an answer is pending is parked in the entry and settled
 * by that answer, so a topic has one request under way at a time. The server's signals end in
 * Acted and Closed, which find the entry by id.
 */
#include "notices/DesktopNoticeDisplay.h"

#include "notices/NoticeActivation.h"
#include "platform/Warning.h"

namespace vigilo {

namespace {

// The installed icon and .desktop file (resources/).
const char* const kIconName = "vigilo";
const char* const kDesktopEntry = "vigilo";

// The switch has no default, so compilers can warn when a new kind gets no title; the return after
// it serves the held summary.
QString SummaryOf(EventKind kind) {
    switch (kind) {
        case ekRemoved:
            return QStringLiteral("Ответы удалены");
        case ekNewReply:
            return QStringLiteral("Новый ответ");
        case ekDeleted:
            return QStringLiteral("Тема удалена");
        case ekCheckerLost:
            return QStringLiteral("Нет связи с форумом");
        case ekCheckerBack:
            return QStringLiteral("Связь с форумом восстановлена");
        case ekHeldSummary:
            break;
    }
    return QStringLiteral("Пока Вы были заняты");
}

}  // namespace

DesktopNoticeDisplay::DesktopNoticeDisplay(NoticeHost& host, NotificationServer& server,
                                           NoticeDisplay& cards, QObject* parent)
    : QObject(parent), host_(host), server_(server), cards_(cards) {
    connect(&server_, &NotificationServer::actionInvoked, this, &DesktopNoticeDisplay::Acted);
    connect(&server_, &NotificationServer::closed, this, &DesktopNoticeDisplay::Closed);
}

NotificationServer::Message DesktopNoticeDisplay::MessageFor(const Notice& notice) {
    NotificationServer::Message message;
    message.appName = QStringLiteral("Vigilo");
    message.icon = QString::fromLatin1(kIconName);
    message.summary = SummaryOf(notice.kind);
    message.body = notice.text;
    message.desktopEntry = QString::fromLatin1(kDesktopEntry);
    message.category = QStringLiteral("im.received");
    // What a click on the card does; a deleted topic's card does nothing.
    message.actions = notice.clickable || notice.kind == ekHeldSummary ||
                      notice.kind == ekCheckerLost || notice.kind == ekCheckerBack;
    message.actionLabel = QStringLiteral("Открыть");
    return message;
}

// Two notices with the same key replace each other on the server. Topics use their serial, so 0
// and UINT64_MAX must stay free of real topics.
uint64_t DesktopNoticeDisplay::KeyOf(const Notice& notice) {
    // The checker's two notices share one key: "restored" replaces "lost".
    if (notice.kind == ekCheckerLost || notice.kind == ekCheckerBack) return UINT64_MAX;
    return notice.kind == ekHeldSummary ? 0 : notice.post.serial;
}

// The choice of display is read for each notice, so switching it leaves notices already on the
// server where they are.
void DesktopNoticeDisplay::Open(Notice notice) {
    if (!useServer_) return cards_.Open(std::move(notice));
    const uint64_t key = KeyOf(notice);
    Shown& shown = shown_[key];
    if (shown.asking) {
        // Sent once the server has told the id it replaces.
        shown.next = std::move(notice);
        // A newer change cancels an earlier withdrawal, and Withdraw in turn drops a waiting
        // change; next and withdrawn are therefore not set together.
        shown.withdrawn = false;
        return;
    }
    Send(key, std::move(notice));
}

void DesktopNoticeDisplay::Send(uint64_t key, Notice notice) {
    Shown& shown = shown_[key];
    shown.asking = true;
    NotificationServer::Message message = MessageFor(notice);
    // Still 0 for a topic the server does not show, so nothing is replaced.
    message.replaces = shown.id;
    // The notice is captured by value because the answer may come after this call has returned.
    // The entry's own notice stays the old one until then, so a click meanwhile acts on what is on
    // the screen.
    server_.Show(message, [this, key, notice](uint32_t id) { Answered(key, notice, id); });
}

void DesktopNoticeDisplay::Answered(uint64_t key, const Notice& notice, uint32_t id) {
    ++answers_;
    const auto found = shown_.find(key);
    if (found == shown_.end()) return;
    Shown& shown = found->second;
    shown.asking = false;
    Reached(id != 0);
    if (id == 0) {
        // No server took it: the user still hears of the change.
        cards_.Open(notice);
        shown.id = 0;
    } else {
        shown.id = id;
        shown.notice = notice;
    }
    if (shown.next) {
        Notice next = std::move(*shown.next);
        // Moving the value out leaves the optional engaged; without the reset the next answer
        // would send the same change again. Send then uses the id just stored, so the change
        // replaces the notice it follows.
        shown.next.reset();
        return Send(key, std::move(next));
    }
    if (shown.withdrawn) server_.Close(shown.id);
    // Erased last, since shown refers into the entry. An entry without an id has nothing on the
    // server left to replace or close.
    if (shown.withdrawn || shown.id == 0) shown_.erase(found);
}

void DesktopNoticeDisplay::Withdraw(const std::vector<PostRef>& topics) {
    for (const PostRef& topic : topics) {
        const auto found = shown_.find(topic.serial);
        // Serial 0 is the summary's key: a reference without a topic must not take the summary
        // away.
        if (topic.serial == 0 || found == shown_.end()) continue;
        Shown& shown = found->second;
        if (shown.asking) {
            // Closed once the server has told its id.
            shown.withdrawn = true;
            shown.next.reset();
            continue;
        }
        server_.Close(shown.id);
        shown_.erase(found);
    }
}

void DesktopNoticeDisplay::Acted(uint32_t id, const QString& action) {
    // Entries waiting for their first id hold 0, so an id of 0 would match one of them.
    if (action != NotificationServer::kOpen || id == 0) return;
    for (auto it = shown_.begin(); it != shown_.end(); ++it) {
        if (it->second.id != id) continue;
        // A copy, because Withdraw may erase the entry this iterator points to; the loop is left
        // right after for the same reason.
        const Notice notice = it->second.notice;
        // A server may keep a notice after its action: the topic is seen now.
        if (notice.clickable) Withdraw({notice.post});
        ActivateNotice(host_, notice);
        return;
    }
}

void DesktopNoticeDisplay::Closed(uint32_t id) {
    for (auto it = shown_.begin(); it != shown_.end(); ++it) {
        if (it->second.id != id || id == 0) continue;
        // A change on its way replaces nothing now.
        it->second.id = 0;
        // While a request is under way the entry must stay, or Answered would not find it and the
        // new id would be lost.
        if (!it->second.asking) shown_.erase(it);
        return;
    }
}

std::vector<uint32_t> DesktopNoticeDisplay::shownIds() const {
    std::vector<uint32_t> ids;
    for (const auto& [key, shown] : shown_)
        if (shown.id != 0) ids.push_back(shown.id);
    return ids;
}

void DesktopNoticeDisplay::Reached(bool reached) {
    // An empty optional equals neither value, so the first answer gets past this test. For the
    // answers yes, yes, no, no, yes a line is written at the third and the fifth only.
    if (reached_ == reached) return;
    // The first notice a server takes is the normal case: nothing to say.
    const bool tell = reached_.has_value() || !reached;
    reached_ = reached;
    if (!tell) return;
    WriteWarning(reached ? "the desktop's notification server takes notices again"
                         : "the desktop's notification server does not answer; notices show "
                           "as cards");
}

}  // namespace vigilo
