#include "platform/desktop/DesktopCompositor.h"

#include <QGuiApplication>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/desktop/X11Display.h"

namespace vigilo {

namespace {

bool X11SelectionOwned(xcb_connection_t* connection) {
    // The screen of the connection, as DISPLAY names it.
    const std::string name = "_NET_WM_CM_S" + std::to_string(DisplayScreenNumber());
    // An atom nobody has made yet cannot name an owned selection.
    const xcb_atom_t atom = Atom(connection, name, true);
    if (atom == XCB_ATOM_NONE) return false;
    const xcb_get_selection_owner_cookie_t ownerCookie = xcb_get_selection_owner(connection, atom);
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, ownerCookie, nullptr), &std::free);
    return owner && owner->owner != XCB_WINDOW_NONE;
}

}  // namespace

bool DesktopCompositorRunning() {
    if (!qGuiApp) return false;
    if (xcb_connection_t* x = ApplicationConnection()) return X11SelectionOwned(x);
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

}  // namespace vigilo
