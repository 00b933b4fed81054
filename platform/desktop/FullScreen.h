#pragma once

namespace vigilo {

// Whether the window the desktop has made active covers the screen as a
// full-screen window (a video, a presentation, a game): the root window's
// _NET_ACTIVE_WINDOW, and that window's _NET_WM_STATE holding
// _NET_WM_STATE_FULLSCREEN. Read on the application's own X connection (X11
// or XWayland); false on any other platform, without a window manager that
// names an active window, and when the window has gone meanwhile.
// User-interface thread, with a QGuiApplication.
bool ActiveWindowIsFullScreen();

}  // namespace vigilo
