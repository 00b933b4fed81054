#include "watch/WholeNumber.h"

#include <cstddef>
#include <limits>

namespace vigilo {

namespace {

// Unit is a byte or a UTF-16 code unit; anything outside ASCII is no digit.
// The magnitude is given up as soon as it passes the range, so no digit
// string can overflow.
template <typename Unit>
std::optional<int32_t> Parse(const Unit* text, std::size_t size) {
    std::size_t i = 0;
    while (i < size && text[i] == Unit(' ')) ++i;
    bool negative = false;
    if (i < size && (text[i] == Unit('+') || text[i] == Unit('-')))
        negative = text[i++] == Unit('-');
    if (i == size) return std::nullopt;
    const int64_t limit = negative ? -int64_t{std::numeric_limits<int32_t>::min()}
                                   : int64_t{std::numeric_limits<int32_t>::max()};
    int64_t magnitude = 0;
    for (; i < size; ++i) {
        const Unit c = text[i];
        if (c < Unit('0') || c > Unit('9')) return std::nullopt;
        magnitude = magnitude * 10 + (c - Unit('0'));
        if (magnitude > limit) return std::nullopt;
    }
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

}  // namespace

std::optional<int32_t> ParseWholeNumber(QStringView text) {
    return Parse(text.utf16(), static_cast<std::size_t>(text.size()));
}

std::optional<int32_t> ParseWholeNumber(std::string_view text) {
    return Parse(text.data(), text.size());
}

}  // namespace vigilo
