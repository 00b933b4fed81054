/*
 * Gives notice windows an accessible interface and fires the event that makes a screen reader look
 * at them. The installed factory wraps a notice in NoticeAccessible, which reads its name and
 * description from the widget at each request. DescribeNotice must therefore have set them before
 * AnnounceNotice sends the event.
 */
#include "notices/NoticeAccessibility.h"

#include <QWidget>

#include "notices/hint_unit.h"
#include "watch/EventKind.h"

namespace vigilo {

namespace {

QAccessibleInterface* NoticeFactory(const QString& key, QObject* object) {
    // Asked for every class of an object's hierarchy; answer for the notice's own.
    if (key != QLatin1String(THintWnd::staticMetaObject.className())) return nullptr;
    auto* notice = qobject_cast<THintWnd*>(object);
    return notice ? new NoticeAccessible(notice) : nullptr;
}

}  // namespace

QString NoticeTitle(int kind) {
    switch (kind) {
        case ekRemoved:
            return QStringLiteral("Vigilo: ответы удалены");
        case ekNewReply:
            return QStringLiteral("Vigilo: новый ответ");
        case ekDeleted:
            return QStringLiteral("Vigilo: тема удалена");
        case ekCheckerLost:
            return QStringLiteral("Vigilo: нет связи с форумом");
        case ekCheckerBack:
            return QStringLiteral("Vigilo: связь с форумом восстановлена");
        default:  // the held summary
            return QStringLiteral("Vigilo");
    }
}

NoticeAccessible::NoticeAccessible(QWidget* notice)
    : QAccessibleWidget(notice, QAccessible::Notification) {}

QAccessible::State NoticeAccessible::state() const {
    // Starts from the widget's real state, so that visibility and the like stay true, and
    // overrides just the focus and edit flags.
    QAccessible::State state = QAccessibleWidget::state();
    state.focusable = false;
    state.focused = false;
    state.readOnly = true;
    return state;
}

QString NoticeAccessible::text(QAccessible::Text t) const {
    // Only what DescribeNotice set: never the window's internal title.
    if (t == QAccessible::Name) return widget()->accessibleName();
    if (t == QAccessible::Description) return widget()->accessibleDescription();
    return QAccessibleWidget::text(t);
}

void InstallNoticeAccessibility() {
    // Qt keeps each factory once, however often it is installed.
    QAccessible::installFactory(&NoticeFactory);
}

void DescribeNotice(QWidget& notice, int kind, const QString& text) {
    notice.setAccessibleName(NoticeTitle(kind));
    notice.setAccessibleDescription(text);
}

void AnnounceNotice(QWidget& notice) {
    // Announce after the window is shown; a call made earlier does nothing and is not repeated
    // later.
    if (!notice.isVisible()) return;
    // The event can live on the stack, as updateAccessibility is done with it on return.
    QAccessibleEvent shown(&notice, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

}  // namespace vigilo
