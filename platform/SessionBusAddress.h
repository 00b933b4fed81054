#pragma once

namespace vigilo {

// Without DBUS_SESSION_BUS_ADDRESS, libdbus (Qt's, QtKeychain's) runs
// "dbus-launch --autolaunch" to find or start a bus, at every connection
// tried. The program has no session bus then: the address is set to one
// that no library can connect to, so that each connection fails at once.
// Call before anything may connect; the browser's environment does not get it.
void UseNoSessionBusWithoutAddress();

// The address set for "no session bus".
inline constexpr const char* kNoSessionBusAddress = "disabled:";

}  // namespace vigilo
