#include "checking/EventTexts.h"

#include <QDateTime>

#include "platform/TextCodec.h"

namespace vigilo {

QString NoticeText(const SPostEventInfo& event) {
    const QString title = FromCp1251(event.name);
    // One multi-argument arg() call substitutes in a single pass, so a "%1"
    // inside a title is left as it is.
    switch (event.kind) {
        case ekRemoved:
            return QStringLiteral(
                       "В сообщении \"%1\" модером удален(ы) %2 ответ(ов) (было %3, стало %4). "
                       "Чтобы просмотреть сообщение - левый клик на этом окне. Правый клик "
                       "закроет это окно.")
                .arg(title,
                     // In 64 bits: viewed minus replies can leave the 32-bit range.
                     QString::number(static_cast<int64_t>(event.viewed) - event.replies),
                     QString::number(event.viewed), QString::number(event.replies));
        case ekNewReply:
            return QStringLiteral(
                       "В сообщении \"%1\" появился новый (%2-й) ответ. Чтобы просмотреть "
                       "сообщение, начиная с последнего просмотренного Вами (%3), - левый клик "
                       "на этом окне. Правый клик закроет это окно.")
                .arg(title, QString::number(event.replies), QString::number(event.viewed));
        default:
            // The first letter is a Latin C.
            return QStringLiteral(
                       "Cообщение \"%1\" удалено на сервере. Правый клик закроет это окно.")
                .arg(title);
    }
}

namespace {

QString LocalClock(int64_t since) {
    return QDateTime::fromSecsSinceEpoch(since).toString(QStringLiteral("HH:mm"));
}

}  // namespace

QString OutageLine(int64_t since) {
    return QStringLiteral("Форум не отвечает с %1").arg(LocalClock(since));
}

QString CheckerLostText(int64_t since) {
    return QStringLiteral("Нет связи со скриптом-чекером с %1. Темы не проверяются.")
        .arg(LocalClock(since));
}

QString CheckerRestoredText() {
    return QStringLiteral("Связь со скриптом-чекером восстановлена");
}

QString CountdownText(int32_t remaining) {
    if (remaining == 0) return QStringLiteral(">>>>>>>Проверка>>>>>>>>");
    // The suffix ends in a Latin c.
    return QStringLiteral("Проверка через %1 c").arg(remaining);
}

QString OfflineCountdownText() {
    return QStringLiteral("Нет сети");
}

}  // namespace vigilo
