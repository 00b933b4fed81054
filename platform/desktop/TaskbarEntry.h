#pragma once

class QWidget;

namespace vigilo {

// Whether a top-level window shows a button in the desktop's taskbar. On X11
// this is the window's _NET_WM_STATE_SKIP_TASKBAR state; on other platforms
// nothing is done. Call it again after every show: window managers drop the
// state of a hidden window.
void SetTaskbarEntry(QWidget& window, bool shown);

// What the window itself asks for now (X11); true elsewhere.
bool HasTaskbarEntry(QWidget& window);

}  // namespace vigilo
