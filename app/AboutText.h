#pragma once

#include <QString>

namespace vigilo {

// The About box's text. It tells where a closed window goes and where "Выход"
// is, which depend on whether the desktop has a tray for the program's icon.
QString AboutText(bool trayAvailable);

}  // namespace vigilo
