#pragma once

#include <xcb/xcb.h>

#include <string_view>

namespace vigilo {

// What every X request of this room starts from. Used only inside
// platform/desktop: the room's own headers name no X type.

// The application's own X connection (X11 or XWayland); null on any other
// platform or without a QGuiApplication.
xcb_connection_t* ApplicationConnection();

// The atom of `name`; XCB_ATOM_NONE when the server does not answer or, with
// `onlyIfExists`, when nobody has made it yet (so no window can carry it).
xcb_atom_t Atom(xcb_connection_t* connection, std::string_view name, bool onlyIfExists);

// The screen DISPLAY names (":0.1" is screen 1); 0 when it names none.
int DisplayScreenNumber();

}  // namespace vigilo
