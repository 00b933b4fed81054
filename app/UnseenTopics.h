#pragma once

#include <QString>

namespace vigilo {

// The tray hint's line for the topics with unseen replies: "Новые ответы в 3
// темах"; empty when none waits. The prepositional case has two forms: "в 1
// теме", "в 21 теме", but "в 11 темах", "в 2 темах", "в 5 темах".
QString UnseenTopicsLine(int topics);

}  // namespace vigilo
