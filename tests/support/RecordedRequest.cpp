/*
 * Finds a recorded header by scanning the list in the order received, ignoring letter case.
 */
#include "tests/support/RecordedRequest.h"

#include <algorithm>
#include <cctype>

namespace vigilo::test {

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    auto same = [name](const std::string& other) {
        // Given both ends of each range, equal also compares lengths: "Host" does not match
        // "Hostname".
        return std::equal(name.begin(), name.end(), other.begin(), other.end(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) ==
                   std::tolower(static_cast<unsigned char>(b));
        });
    };
    for (const auto& [key, value] : headers)
        if (same(key)) return value;
    return std::nullopt;
}

}  // namespace vigilo::test
