#pragma once

#include <optional>
#include <string>

namespace vigilo {

// One HTTP request as the demo forum's logic sees it.
struct DemoRequest {
    std::string method;               // "GET", "POST", ...
    std::string path;                 // up to the '?', decoded
    std::string query;                // after the '?', as sent
    std::string body;                 // a form body (application/x-www-form-urlencoded)
    std::optional<std::string> host;  // the Host header; nullopt when absent
    std::string remoteAddress;        // the peer's address
};

}  // namespace vigilo
