#include "platform/desktop/DesktopCompositor.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/desktop/DisplayScreen.h"

namespace vigilo {

namespace {

bool X11SelectionOwned(xcb_connection_t* connection) {
    // The screen of the connection, as DISPLAY names it.
    const std::string name = "_NET_WM_CM_S" + std::to_string(DisplayScreenNumber());
    const xcb_intern_atom_cookie_t atomCookie =
        xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.c_str());
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, atomCookie, nullptr), &std::free);
    // An atom nobody has made yet cannot name an owned selection.
    if (!atom || atom->atom == XCB_ATOM_NONE) return false;
    const xcb_get_selection_owner_cookie_t ownerCookie =
        xcb_get_selection_owner(connection, atom->atom);
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, ownerCookie, nullptr), &std::free);
    return owner && owner->owner != XCB_WINDOW_NONE;
}

}  // namespace

bool DesktopCompositorRunning() {
    if (!qGuiApp) return false;
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        return x11->connection() && X11SelectionOwned(x11->connection());
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

}  // namespace vigilo
