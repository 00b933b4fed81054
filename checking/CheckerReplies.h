#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vigilo {

// The most bytes SPostInfo.name can hold.
inline constexpr std::size_t kMaxTitleBytes = 254;

// The count rule: optional spaces, then a decimal int32 with an optional sign,
// or unsigned hex after "$", "x", "X", "0x" or "0X" up to FFFFFFFF taken as an
// int32 bit pattern, and nothing after. Every other body reads as -1.
int32_t ReadCount(std::string_view body);

// The title rule: nullopt for an empty body (no such topic); otherwise the
// body without leading and trailing codes <= 32, cut to kMaxTitleBytes.
std::optional<std::string> ReadTitle(std::string_view body);

}  // namespace vigilo
