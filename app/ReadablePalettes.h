#pragma once

#include <QPalette>

namespace vigilo {

// The few colours the main window sets itself, each taken from the palette
// it is given (the application's, light or dark), never fixed. Only the roles
// named here are set in the result; the rest keep following the application.

// The countdown field is disabled, yet as readable as an enabled field: its
// disabled text and background are the enabled ones.
QPalette CountdownPalette(const QPalette& from);

// The topic table's selection stays as visible without the focus as with it.
QPalette SelectionPalette(const QPalette& from);

}  // namespace vigilo
