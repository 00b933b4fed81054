#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vigilo::test {

// One request as a test server received it, nothing decoded.
struct RecordedRequest {
    std::string method;
    std::string target;  // the request target exactly as sent
    std::string path;    // the target up to the first '?'
    std::string query;   // the target after the first '?'; empty when there is none
    std::vector<std::pair<std::string, std::string>> headers;  // every header line received
    int remotePort = 0;  // the client's port: one value per connection

    // The first header of that name, compared without case; nullopt when absent.
    std::optional<std::string> header(std::string_view name) const;
};

}  // namespace vigilo::test
