/*
 * Reads the checker's reply bodies: ReadCount picks hex or decimal by the prefix, and ReadTitle
 * trims and shortens a title.
 */
#include "checking/CheckerReplies.h"

#include <cstdint>

#include "watch/FieldText.h"
#include "watch/WholeNumber.h"

namespace vigilo {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Values are accumulated in 64 bits and given up as soon as they pass the
// 32-bit range, so no digit string can overflow.
int32_t ReadHex(std::string_view digits) {
    // A bare prefix such as "$" or "0x" is no number, so it must not read as 0.
    if (digits.empty()) return -1;
    uint64_t value = 0;
    for (char c : digits) {
        const int d = HexDigit(c);
        if (d < 0) return -1;
        value = value * 16 + static_cast<uint64_t>(d);
        if (value > 0xFFFFFFFFu) return -1;
    }
    // "7FFFFFFF" gives 2147483647 and "80000000" gives -2147483648. "FFFFFFFF" gives -1, the same
    // value as an unreadable body.
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

}  // namespace

int32_t ReadCount(std::string_view body) {
    const std::size_t start = body.find_first_not_of(' ');
    if (start == std::string_view::npos) return -1;
    const std::string_view text = body.substr(start);
    // The prefix is cut off before the digits are read: "  $1F" and "0x1F" both give 31.
    if (text.front() == '$' || text.front() == 'x' || text.front() == 'X')
        return ReadHex(text.substr(1));
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return ReadHex(text.substr(2));
    return ParseWholeNumber(text).value_or(-1);
}

std::optional<std::string> ReadTitle(std::string_view body) {
    // Tested before trimming, so only a truly empty body means no topic; a blank one gives an
    // empty title.
    if (body.empty()) return std::nullopt;
    const std::string_view title = TrimControls(body);
    return std::string(title.substr(0, kMaxTitleBytes));
}

}  // namespace vigilo
