/*
 * Takes the X connection from Qt and resolves atom names over it; the screen number comes from
 * DISPLAY alone, with no connection needed.
 */
#include "platform/desktop/X11Display.h"

#include <QGuiApplication>
#include <cstdlib>
#include <memory>

namespace vigilo {

xcb_connection_t* ApplicationConnection() {
    if (!qGuiApp) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* connection, std::string_view name, bool onlyIfExists) {
    // The length goes along with the pointer, so the view needs no terminating zero.
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(
        connection, onlyIfExists ? 1 : 0, static_cast<uint16_t>(name.size()), name.data());
    // Waits for the server's answer; xcb allocates replies with malloc, so free releases them.
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

int DisplayScreenNumber() {
    char* host = nullptr;
    int display = 0;
    int screen = 0;
    if (!xcb_parse_display(nullptr, &host, &display, &screen)) return 0;
    std::free(host);
    return screen;
}

}  // namespace vigilo
