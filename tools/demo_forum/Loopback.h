#pragma once

#include <string_view>

namespace vigilo {

// A peer address as the server reports it: 127.0.0.0/8, ::1 or ::ffff:127.x.y.z.
bool IsLoopbackAddress(std::string_view address);
// A Host header naming this machine: "localhost", 127.x.y.z or [::1], with or
// without a port. A page of another site that a DNS name was re-pointed at
// this machine for still sends that site's name, and is refused.
bool IsLoopbackHost(std::string_view host);

}  // namespace vigilo
