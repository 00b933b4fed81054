#pragma once

namespace vigilo {

// Whether a compositing manager draws the desktop now, so that translucent
// pixels of a window blend with what lies under it. On X11 one runs when the
// _NET_WM_CM_S<screen> selection has an owner; a Wayland compositor always
// composites; other platforms (offscreen) count as without one.
bool DesktopCompositorRunning();

}  // namespace vigilo
