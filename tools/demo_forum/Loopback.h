#pragma once

#include <string_view>

namespace vigilo {

// A peer address as the server reports it: 127.0.0.0/8, ::1 or ::ffff:127.x.y.z.
bool IsLoopbackAddress(std::string_view address);
// A Host header naming this machine: "localhost", 127.x.y.z or [::1], with or
// without a port. A page of another site that a DNS name was re-pointed at
// this machine for still sends that site's name, and is refused.
bool IsLoopbackHost(std::string_view host);
// An Origin ("http://127.0.0.1:8787") or a Referer (the same with a path after
// it) that names this forum: http, a loopback host and `port`, the port the
// request came in on (80 when the address names none).
bool IsOwnOrigin(std::string_view address, int port);

}  // namespace vigilo
