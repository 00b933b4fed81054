#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <QStringView>

namespace vigilo {

// A whole decimal number within the signed 32-bit range, after optional
// leading blanks (spaces only) and an optional sign, with nothing after it;
// nullopt for any other text. The same rule for typed text and for bytes.
std::optional<int32_t> ParseWholeNumber(QStringView text);
std::optional<int32_t> ParseWholeNumber(std::string_view text);

}  // namespace vigilo
