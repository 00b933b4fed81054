/*
 * Tests a display name with a short-lived xcb connection.
 */
#include "platform/desktop/DisplayReach.h"

#include <xcb/xcb.h>

namespace vigilo {

bool XServerAnswers(const std::string& display) {
    if (display.empty()) return false;
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    // A failed xcb_connect still returns an object that must be released.
    xcb_disconnect(connection);
    return answers;
}

}  // namespace vigilo
