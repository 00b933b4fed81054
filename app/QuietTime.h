#pragma once

#include <QDateTime>
#include <QString>

namespace vigilo {

// The user's own "Не беспокоить": how long it lasts and how the tray tells it.
enum class QuietChoice {
    OneHour,       // "на 1 час"
    UntilMorning,  // "до утра": the next 08:00 local time
};

inline constexpr int kMorningHour = 8;

// When quiet chosen at `now` (local time) ends.
QDateTime QuietEnd(QuietChoice choice, const QDateTime& now);

// The tray's line while quiet runs until `end`, seen at `now`: "Не беспокоить
// до 14:35", "Не беспокоить до завтра, 08:00", "Не беспокоить до 03.06.2024 08:00";
// empty once `end` has come.
QString QuietLine(const QDateTime& end, const QDateTime& now);

}  // namespace vigilo
