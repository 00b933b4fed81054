#pragma once

#include <optional>
#include <string>

namespace vigilo {

// One HTTP request as the demo forum's logic sees it.
struct DemoRequest {
    std::string method;                    // "GET", "POST", ...
    std::string path;                      // up to the '?', decoded
    std::string query;                     // after the '?', as sent
    std::string body;                      // a form body (application/x-www-form-urlencoded)
    std::optional<std::string> host;       // the Host header; nullopt when absent
    std::optional<std::string> origin;     // the Origin header
    std::optional<std::string> referer;    // the Referer header
    std::optional<std::string> fetchSite;  // the Sec-Fetch-Site header
    std::string remoteAddress;             // the peer's address
    int localPort = 0;                     // the port the request came in on; 0 when unknown
};

}  // namespace vigilo
