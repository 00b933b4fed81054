#include "checking/LoopbackChecker.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace vigilo {

namespace {

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// The host of "scheme://user@host:port/path?query", brackets of an IPv6
// literal removed; without a scheme the address starts with the host.
std::string_view HostOf(std::string_view url) {
    if (const auto scheme = url.find("://"); scheme != std::string_view::npos)
        url.remove_prefix(scheme + 3);
    url = url.substr(0, url.find_first_of("/?#"));
    if (const auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
    if (!url.empty() && url.front() == '[') {
        const auto close = url.find(']');
        return close == std::string_view::npos ? std::string_view{} : url.substr(1, close - 1);
    }
    return url.substr(0, url.find(':'));
}

}  // namespace

bool IsLoopbackChecker(std::string_view checkerUrl) {
    std::string host = Lower(HostOf(checkerUrl));
    // A fully qualified name may end with the root's dot.
    if (!host.empty() && host.back() == '.') host.pop_back();
    if (host == "localhost") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
        // ::ffff:127.x.x.x is the IPv4 loopback in IPv6 dress.
        return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
    }
    return false;
}

}  // namespace vigilo
