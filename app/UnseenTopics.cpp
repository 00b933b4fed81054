/*
 * Builds the hint's line, choosing the noun by the last two digits: 101 takes the singular, 111
 * the plural.
 */
#include "app/UnseenTopics.h"

namespace vigilo {

QString UnseenTopicsLine(int topics) {
    if (topics <= 0) return {};
    const bool one = topics % 10 == 1 && topics % 100 != 11;
    return QStringLiteral("Новые ответы в %1 %2")
        .arg(topics)
        .arg(one ? QStringLiteral("теме") : QStringLiteral("темах"));
}

}  // namespace vigilo
