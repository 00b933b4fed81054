#pragma once

#include <QString>

namespace vigilo {

// Hands an address to the desktop's opener (xdg-open) and does not wait.
// The address travels as one argument: no shell sees it, so nothing in it
// can change what runs. false when the opener could not be started.
bool OpenInBrowser(const QString& url);

}  // namespace vigilo
