#pragma once

#include <QString>

namespace vigilo {

// Hands an address to the desktop's opener (xdg-open) and does not wait for
// the browser. The address travels as one argument: no shell sees it, so
// nothing in it can change what runs. The opener gets the standard streams
// and no other descriptor of ours, runs in a session of its own and is never
// left as our zombie. false when the opener could not be started.
bool OpenInBrowser(const QString& url);

}  // namespace vigilo
