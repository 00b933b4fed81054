/*
 * Splits query or form text into decoded key and value pairs and looks them up by key. The
 * constructor and append share one parser, and pairs stay in the order they came, so a lookup
 * finds the earliest of several equal keys. Values are kept as text; ParseInteger is a separate
 * step for callers that need a number.
 */
#include "tools/demo_forum/QueryText.h"

namespace vigilo {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

QueryText::QueryText(std::string_view text) {
    append(text);
}

void QueryText::append(std::string_view text) {
    while (!text.empty()) {
        const std::size_t amp = text.find('&');
        const std::string_view piece = text.substr(0, amp);
        // Without the npos case, amp + 1 would wrap to 0 and the loop would never end.
        text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
        if (piece.empty()) continue;
        const std::size_t eq = piece.find('=');
        // Splitting comes before decoding, so an escaped %26 or %3D stays part of its key or
        // value.
        std::string key = Decode(piece.substr(0, eq));
        if (key.empty()) continue;
        std::string value =
            eq == std::string_view::npos ? std::string{} : Decode(piece.substr(eq + 1));
        variables_.emplace_back(std::move(key), std::move(value));
    }
}

bool QueryText::has(std::string_view key) const {
    return value(key).has_value();
}

std::optional<std::string> QueryText::value(std::string_view key) const {
    for (const auto& [k, v] : variables_)
        if (k == key) return v;
    return std::nullopt;
}

std::optional<int64_t> QueryText::ParseInteger(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    // Eighteen digits always fit in int64_t, so the loop below needs no overflow check. A lone "-"
    // is empty by now and is refused.
    if (text.empty() || text.size() > 18) return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

std::string QueryText::Decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
                   HexDigit(text[i + 2]) >= 0) {
            // "%41" gives 4 * 16 + 1 = 65, the letter A. The result is not scanned again, so
            // "%2541" becomes "%41".
            out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace vigilo
