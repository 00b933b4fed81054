/*
 * Builds the one sentence that stands for many held notices. Each kind with a count above zero
 * gives one part, with the noun and verb put in the Russian form its number needs, and the parts
 * are joined by commas.
 */
#include "notices/HeldSummary.h"

#include <QStringList>

namespace vigilo {

namespace {

// "в 1 сообщении", "в 21 сообщении", but "в 11 сообщениях", "в 5 сообщениях".
QString InTopics(int n) {
    // The last digit decides, except for numbers ending in 11: 101 takes the singular, 111 the
    // plural.
    const bool one = n % 10 == 1 && n % 100 != 11;
    return QStringLiteral("в %1 %2").arg(n).arg(one ? QStringLiteral("сообщении")
                                                    : QStringLiteral("сообщениях"));
}

// "1 сообщение удалено", "3 сообщения удалены", "5 сообщений удалено".
QString TopicsDeleted(int n) {
    // Here tens is the last two digits, not the tens digit. So 22 gives "удалены", while 12 and
    // 112 fall in the 12 to 14 exception and give "удалено".
    const int tens = n % 100, units = n % 10;
    if (units == 1 && tens != 11) return QStringLiteral("%1 сообщение удалено").arg(n);
    if (units >= 2 && units <= 4 && (tens < 12 || tens > 14))
        return QStringLiteral("%1 сообщения удалены").arg(n);
    return QStringLiteral("%1 сообщений удалено").arg(n);
}

}  // namespace

QString HeldSummaryText(const HeldCounts& counts) {
    QStringList parts;
    if (counts.newReplies > 0)
        parts << QStringLiteral("новые ответы ") + InTopics(counts.newReplies);
    if (counts.removedReplies > 0)
        parts << QStringLiteral("модером удалены ответы ") + InTopics(counts.removedReplies);
    if (counts.deleted > 0) parts << TopicsDeleted(counts.deleted) + QStringLiteral(" на сервере");
    return QStringLiteral("Пока Вы были заняты: ") + parts.join(QStringLiteral(", ")) +
           QStringLiteral(
               ". Чтобы открыть окно Vigilo - левый клик на этом окне. "
               "Правый клик закроет это окно.");
}

}  // namespace vigilo
