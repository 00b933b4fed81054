#include "app/QuietTime.h"

#include <QTime>

namespace vigilo {

QDateTime QuietEnd(QuietChoice choice, const QDateTime& now) {
    const QDateTime local = now.toLocalTime();
    if (choice == QuietChoice::OneHour) return local.addSecs(3600);
    const QTime morning(kMorningHour, 0);
    const QDate day = local.time() < morning ? local.date() : local.date().addDays(1);
    return QDateTime(day, morning);
}

QString QuietLine(const QDateTime& end, const QDateTime& now) {
    if (!end.isValid() || end <= now) return {};
    const QDateTime local = end.toLocalTime();
    const QString time = local.toString(QStringLiteral("HH:mm"));
    const QDate today = now.toLocalTime().date();
    QString until;
    if (local.date() == today)
        until = time;
    else if (local.date() == today.addDays(1))
        until = QStringLiteral("завтра, ") + time;
    else
        // Not today nor tomorrow: a clock set back, say; the year too, so
        // that an end a year off never reads as a few days off.
        until = local.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
    return QStringLiteral("Не беспокоить до ") + until;
}

}  // namespace vigilo
