#pragma once

#include <QString>
#include <functional>

#include "platform/ProcessEndGuard.h"

namespace vigilo {

// Whether a message Qt logs says that the connection to the display is gone.
// Qt logs it right before it ends the process with exit() or _exit().
bool IsDisplayLossMessage(const QString& message);

// While it lives, the end of the display connection, or any exit() that
// comes while the program still runs, calls `closeWithoutDisplay` once, on
// the thread concerned, and then ends the process at once with status 1:
// exit handlers must not run while the listener may still wait for the
// main thread. One at a time; make and destroy it on the main thread.
class DisplayLossGuard {
public:
    explicit DisplayLossGuard(std::function<void()> closeWithoutDisplay);
    DisplayLossGuard(const DisplayLossGuard&) = delete;
    DisplayLossGuard& operator=(const DisplayLossGuard&) = delete;

private:
    ProcessEndGuard guard_;
};

}  // namespace vigilo
