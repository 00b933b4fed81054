/*
 * Replaces an unset or empty bus address with the disabled one; an address already set stays.
 */
#include "platform/SessionBusAddress.h"

#include <stdlib.h>

namespace vigilo {

void UseNoSessionBusWithoutAddress() {
    const char* address = ::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr || *address == '\0')
        ::setenv("DBUS_SESSION_BUS_ADDRESS", kNoSessionBusAddress, 1);
}

}  // namespace vigilo
