#include "platform/desktop/TaskbarEntry.h"

#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/desktop/X11Display.h"

namespace vigilo {

namespace {

struct X11 {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t state = 0;
    xcb_atom_t skipTaskbar = 0;
};

// The X11 connection, or nothing on another platform.
bool Connect(X11& x) {
    x.connection = ApplicationConnection();
    if (!x.connection) return false;
    const xcb_setup_t* setup = xcb_get_setup(x.connection);
    x.root = xcb_setup_roots_iterator(setup).data->root;
    x.state = Atom(x.connection, "_NET_WM_STATE", false);
    x.skipTaskbar = Atom(x.connection, "_NET_WM_STATE_SKIP_TASKBAR", false);
    return x.state && x.skipTaskbar;
}

std::vector<xcb_atom_t> ReadStates(const X11& x, xcb_window_t window) {
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(x.connection, 0, window, x.state, XCB_ATOM_ATOM, 0, 1024);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(x.connection, cookie, nullptr), &std::free);
    std::vector<xcb_atom_t> states;
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        states.assign(data, data + xcb_get_property_value_length(reply.get()) / 4);
    }
    return states;
}

}  // namespace

void SetTaskbarEntry(QWidget& window, bool shown) {
    X11 x;
    if (!Connect(x)) return;
    const auto id = static_cast<xcb_window_t>(window.winId());

    // Written on the window itself: read by a window manager when it maps the
    // window, and kept by Qt, which merges its own states into this property.
    std::vector<xcb_atom_t> states = ReadStates(x, id);
    std::erase(states, x.skipTaskbar);
    if (!shown) states.push_back(x.skipTaskbar);
    xcb_change_property(x.connection, XCB_PROP_MODE_REPLACE, id, x.state, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(states.size()), states.data());

    // A window manager changes the state of a mapped window only on request.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = id;
    event.type = x.state;
    event.data.data32[0] = shown ? 0 : 1;  // _NET_WM_STATE_REMOVE / _NET_WM_STATE_ADD
    event.data.data32[1] = x.skipTaskbar;
    event.data.data32[3] = 1;  // from a normal application
    xcb_send_event(x.connection, 0, x.root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(x.connection);
}

bool HasTaskbarEntry(QWidget& window) {
    X11 x;
    if (!Connect(x)) return true;
    const std::vector<xcb_atom_t> states = ReadStates(x, static_cast<xcb_window_t>(window.winId()));
    return std::find(states.begin(), states.end(), x.skipTaskbar) == states.end();
}

}  // namespace vigilo
