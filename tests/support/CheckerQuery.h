#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace vigilo::test {

// A checker request's query as test checkers read it:
// "post_id=123&how_many" -> 123 and "how_many". false for anything else.
inline bool ParseCheckerQuery(const std::string& query, uint32_t& id, std::string& key) {
    const auto eq = query.find('=');
    const auto amp = query.find('&');
    if (eq == std::string::npos || amp == std::string::npos || eq > amp) return false;
    try {
        id = static_cast<uint32_t>(std::stoll(query.substr(eq + 1, amp - eq - 1)));
    } catch (const std::exception&) {
        return false;
    }
    key = query.substr(amp + 1);
    return true;
}

}  // namespace vigilo::test
