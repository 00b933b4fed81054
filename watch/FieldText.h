#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace vigilo {

// Text of a fixed-width field: up to the first NUL, or the whole field when
// it holds none.
template <std::size_t N>
std::string_view FieldText(const char (&field)[N]) {
    const void* nul = std::memchr(field, 0, N);
    return {field, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) : N};
}

// Stores text into a fixed-width field, cut to N - 1 bytes, the rest zeroed.
template <std::size_t N>
void SetFieldText(char (&field)[N], std::string_view text) {
    const std::size_t n = std::min(text.size(), N - 1);
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), n);
}

// Removes leading and trailing characters with codes 0 to 32.
inline std::string_view TrimControls(std::string_view text) {
    auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace vigilo
