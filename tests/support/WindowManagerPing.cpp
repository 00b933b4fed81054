/*
 * Measures how long a window's program takes to answer a ping, over an X connection of its own.
 * The constructor looks up the atoms and selects events on the root window, where answers arrive;
 * RoundTrip then sends a stamped message and reads events until its answer comes. The constructor
 * does not throw when the display cannot be reached, so connected() has to be checked first.
 */
#include "tests/support/WindowManagerPing.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace vigilo::test {

namespace {

uint32_t Atom(xcb_connection_t* x, const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(
            x, xcb_intern_atom(x, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : 0;
}

}  // namespace

WindowManagerPing::WindowManagerPing(const std::string& display)
    : x_(xcb_connect(display.c_str(), nullptr)) {
    // xcb_connect returns an error object, not null, on failure; the destructor still has to
    // release it.
    if (xcb_connection_has_error(x_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(x_)).data->root;
    protocols_ = Atom(x_, "WM_PROTOCOLS");
    ping_ = Atom(x_, "_NET_WM_PING");
    // The answer goes to the root window, for the clients that listen there
    // to its structure (Qt) or its children's (the protocol's own words).
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x_);
}

WindowManagerPing::~WindowManagerPing() {
    xcb_disconnect(x_);
}

bool WindowManagerPing::connected() const {
    return !xcb_connection_has_error(x_) && protocols_ != 0 && ping_ != 0;
}

std::optional<std::chrono::microseconds> WindowManagerPing::RoundTrip(
    uint32_t window, std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    // A new stamp for each call keeps a late answer apart: if ping 1 timed out, its answer is
    // skipped while ping 2 waits.
    const uint32_t stamp = ++stamp_;
    xcb_client_message_event_t ping{};
    ping.response_type = XCB_CLIENT_MESSAGE;
    ping.format = 32;
    ping.window = window;
    ping.type = protocols_;
    ping.data.data32[0] = ping_;
    ping.data.data32[1] = stamp;  // a timestamp in the protocol; any value comes back
    ping.data.data32[2] = window;
    const auto start = Clock::now();
    xcb_send_event(x_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ping));
    xcb_flush(x_);
    const auto end = start + limit;
    while (Clock::now() < end) {
        // The queue is emptied before poll, since events xcb has already read no longer make the
        // descriptor readable.
        while (xcb_generic_event_t* event = xcb_poll_for_event(x_)) {
            std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event, &std::free);
            // The top bit marks an event sent by a client: 161 & 0x7f gives 33,
            // XCB_CLIENT_MESSAGE.
            if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) continue;
            const auto* answer = reinterpret_cast<const xcb_client_message_event_t*>(event);
            if (answer->window == root_ && answer->data.data32[0] == ping_ &&
                answer->data.data32[1] == stamp)
                return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
        }
        if (xcb_connection_has_error(x_)) return std::nullopt;
        pollfd ready{xcb_get_file_descriptor(x_), POLLIN, 0};
        // The cast cuts 0.4 ms to 0, hence the minimum of 1: poll neither spins nor gets a
        // negative, endless timeout.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        ::poll(&ready, 1, static_cast<int>(std::max<long long>(1, left.count())));
    }
    return std::nullopt;
}

}  // namespace vigilo::test
