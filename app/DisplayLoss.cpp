#include "app/DisplayLoss.h"

#include <utility>

namespace vigilo {

bool IsDisplayLossMessage(const QString& message) {
    // The xcb plugin's two ways of noticing, and the Wayland plugin's.
    for (const char* start : {"The X11 connection broke", "The Wayland connection broke",
                              "The Wayland connection experienced a fatal error"})
        if (message.startsWith(QLatin1String(start))) return true;
    return false;
}

DisplayLossGuard::DisplayLossGuard(std::function<void()> closeWithoutDisplay)
    : guard_(IsDisplayLossMessage, std::move(closeWithoutDisplay)) {}

}  // namespace vigilo
