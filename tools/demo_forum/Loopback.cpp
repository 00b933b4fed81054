/*
 * Decides by spelling alone, with no name lookup, whether a peer address, a Host value or an
 * Origin or Referer names this machine. IsOwnOrigin strips the scheme and the path and passes the
 * host part to IsLoopbackHost, which shares the dotted-address check with IsLoopbackAddress. Text
 * that fits none of the accepted forms is refused, and no state is kept between calls.
 */
#include "tools/demo_forum/Loopback.h"

#include <cctype>
#include <string>

namespace vigilo {

namespace {

bool IsIpv4Loopback(std::string_view text) {
    // Four dotted decimal parts of 0 to 255, the first 127.
    int parts = 0;
    while (true) {
        std::size_t digits = 0;
        int value = 0;
        while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) {
            value = value * 10 + (text[digits] - '0');
            // The fourth digit in a row ends the check, so value never passes 999 and cannot
            // overflow.
            if (++digits > 3) return false;
        }
        if (digits == 0 || value > 255) return false;
        if (parts == 0 && value != 127) return false;
        ++parts;
        text.remove_prefix(digits);
        if (text.empty()) return parts == 4;
        // A fifth part or a trailing dot fails here: "127.0.0.1." still has text left after part
        // four.
        if (text.front() != '.' || parts == 4) return false;
        text.remove_prefix(1);
    }
}

bool IsPort(std::string_view text) {
    if (text.empty() || text.size() > 5) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

bool IsLoopbackAddress(std::string_view address) {
    if (address == "::1") return true;
    constexpr std::string_view kMapped = "::ffff:";
    if (address.substr(0, kMapped.size()) == kMapped) address.remove_prefix(kMapped.size());
    return IsIpv4Loopback(address);
}

bool IsLoopbackHost(std::string_view host) {
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos) return false;
        const std::string_view rest = host.substr(close + 1);
        if (!rest.empty() && (rest.front() != ':' || !IsPort(rest.substr(1)))) return false;
        return host.substr(1, close - 1) == "::1";
    }
    // An IPv6 address counts only in brackets: a bare "::1" splits at its first colon, and ":1" is
    // no port.
    const std::size_t colon = host.find(':');
    if (colon != std::string_view::npos) {
        if (!IsPort(host.substr(colon + 1))) return false;
        host = host.substr(0, colon);
    }
    std::string lower(host);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "localhost" || IsIpv4Loopback(lower);
}

bool IsOwnOrigin(std::string_view address, int port) {
    constexpr std::string_view kScheme = "http://";
    if (address.size() < kScheme.size()) return false;
    for (std::size_t i = 0; i < kScheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(address[i])) != kScheme[i]) return false;
    address.remove_prefix(kScheme.size());
    const std::string_view host = address.substr(0, address.find_first_of("/?#"));
    if (!IsLoopbackHost(host)) return false;
    // IsLoopbackHost let through only a well-formed port after the last colon.
    const std::size_t close = host.rfind(']');
    const std::size_t colon = host.rfind(':');
    // In "[::1]" the last colon lies inside the brackets, so it starts no port and 80 is assumed.
    // A port has at most five digits, which std::stoi can hold.
    const bool hasPort =
        colon != std::string_view::npos && (close == std::string_view::npos || colon > close);
    const int named = hasPort ? std::stoi(std::string(host.substr(colon + 1))) : 80;
    return named == port;
}

}  // namespace vigilo
