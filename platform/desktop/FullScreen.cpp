#include "platform/desktop/FullScreen.h"

#include <cstdlib>
#include <memory>

#include "platform/desktop/X11Display.h"

namespace vigilo {

namespace {

template <class Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

// A property of 32-bit values, whatever type it was set with: window
// managers set _NET_ACTIVE_WINDOW as WINDOW, xprop sets it as CARDINAL.
Owned<xcb_get_property_reply_t> Property(xcb_connection_t* x, xcb_window_t window, xcb_atom_t name,
                                         uint32_t longest) {
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(x, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, longest);
    xcb_generic_error_t* error = nullptr;
    Owned<xcb_get_property_reply_t> reply(xcb_get_property_reply(x, cookie, &error), &std::free);
    // A window destroyed since it was named active answers with an error.
    std::free(error);
    if (!reply || reply->format != 32) return {nullptr, &std::free};
    return reply;
}

// The root of the screen DISPLAY names (":0.1" is screen 1).
xcb_window_t RootWindow(xcb_connection_t* x) {
    const int screen = DisplayScreenNumber();
    xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(x));
    for (int i = 0; i < screen && roots.rem > 1; ++i) xcb_screen_next(&roots);
    return roots.data ? roots.data->root : xcb_window_t{XCB_WINDOW_NONE};
}

bool ActiveWindowIsFullScreen(xcb_connection_t* x) {
    const xcb_atom_t active = Atom(x, "_NET_ACTIVE_WINDOW", true);
    const xcb_atom_t state = Atom(x, "_NET_WM_STATE", true);
    const xcb_atom_t fullScreen = Atom(x, "_NET_WM_STATE_FULLSCREEN", true);
    if (active == XCB_ATOM_NONE || state == XCB_ATOM_NONE || fullScreen == XCB_ATOM_NONE)
        return false;
    const xcb_window_t root = RootWindow(x);
    if (root == XCB_WINDOW_NONE) return false;

    const auto activeReply = Property(x, root, active, 1);
    if (!activeReply || xcb_get_property_value_length(activeReply.get()) < 4) return false;
    const xcb_window_t window =
        *static_cast<const uint32_t*>(xcb_get_property_value(activeReply.get()));
    if (window == XCB_WINDOW_NONE) return false;

    // A window has a handful of states; 64 is far more than any sets.
    const auto stateReply = Property(x, window, state, 64);
    if (!stateReply) return false;
    const auto* atoms = static_cast<const uint32_t*>(xcb_get_property_value(stateReply.get()));
    const int count = xcb_get_property_value_length(stateReply.get()) / 4;
    for (int i = 0; i < count; ++i)
        if (atoms[i] == fullScreen) return true;
    return false;
}

}  // namespace

bool ActiveWindowIsFullScreen() {
    xcb_connection_t* x = ApplicationConnection();
    return x && ActiveWindowIsFullScreen(x);
}

}  // namespace vigilo
