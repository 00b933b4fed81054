// Any text typed into the topic-ID dialog, any section position: the number
// rule and the acceptance rule never fail and agree with the rules as written.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <QString>

#include "app/PostIdInput.h"
#include "fuzz/FuzzCheck.h"
#include "watch/ForumSections.h"

using namespace vigilo;
using vigilo::fuzz::Require;

namespace {

// Optional blanks, an optional sign, ASCII digits to the end, within int32.
int32_t Expected(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ') ++i;
    std::string ascii;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c > 0x7f) return 0;
        ascii += static_cast<char>(c);
    }
    bool negative = false;
    std::string_view digits = ascii;
    if (digits.starts_with('+') || digits.starts_with('-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return 0;
    for (char c : digits)
        if (c < '0' || c > '9') return 0;
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    if (digits.size() > 10) return 0;
    int64_t value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return 0;
    return static_cast<int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // The first four bytes choose the section position (any int), the rest is
    // the typed text as UTF-16, unpaired surrogates included.
    int32_t position = 0;
    if (size >= 4) {
        std::memcpy(&position, data, 4);
        data += 4;
        size -= 4;
    }
    std::u16string units(size / 2, u'\0');
    std::memcpy(units.data(), data, units.size() * 2);
    const QString text = QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
    const int32_t number = PostNumberFromText(text);
    Require(number == Expected(text), "the typed text converts by the number rule");

    const QString session = QStringLiteral(" s ");
    const auto accepted = AcceptPostIdInput(text, position, session);
    const bool valid = !text.isEmpty() && position >= 0 &&
                       position < static_cast<int32_t>(forumSections.size()) && number != 0;
    Require(accepted.has_value() == valid, "accepted exactly by the three tests");
    if (accepted) {
        Require(accepted->id == number, "the id is the typed number");
        Require(accepted->forum == static_cast<int32_t>(forumSections[position].number),
                "the section number of the chosen row");
        Require(accepted->session == session, "the session as typed");
    }
    return 0;
}
