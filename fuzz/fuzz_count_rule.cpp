// Any count body: ReadCount never fails and agrees with the rule as written,
// computed here another way (whole digit runs handed to std::from_chars).
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "checking/CheckerReplies.h"
#include "fuzz/FuzzCheck.h"

using namespace vigilo;
using vigilo::fuzz::Require;

namespace {

// Empty text passes, so Expected tests for emptiness before each call.
bool AllOf(std::string_view text, bool (*accept)(char)) {
    for (char c : text)
        if (!accept(c)) return false;
    return true;
}
bool IsDecimal(char c) {
    return c >= '0' && c <= '9';
}
bool IsHex(char c) {
    return IsDecimal(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A refused body gives -1, and so does a body that reads "-1", so the comparison cannot tell these
// two apart.
int32_t Expected(std::string_view body) {
    while (!body.empty() && body.front() == ' ') body.remove_prefix(1);
    std::string_view hex;
    bool isHex = true;
    if (body.starts_with("0x") || body.starts_with("0X"))
        hex = body.substr(2);
    else if (body.starts_with("$") || body.starts_with("x") || body.starts_with("X"))
        hex = body.substr(1);
    else
        isHex = false;
    // A sign is not looked for here: "-0x11" goes to the decimal branch, where the 'x' refuses it.
    if (isHex) {
        if (hex.empty() || !AllOf(hex, IsHex)) return -1;
        while (hex.size() > 1 && hex.front() == '0') hex.remove_prefix(1);
        // Eight hex digits fill 32 bits at most, so from_chars cannot overflow. "0xFFFFFFFF" reads
        // as 4294967295 and the cast makes it -1.
        if (hex.size() > 8) return -1;
        uint32_t value = 0;
        std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
        return static_cast<int32_t>(value);
    }
    bool negative = false;
    if (body.starts_with("+") || body.starts_with("-")) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (body.empty() || !AllOf(body, IsDecimal)) return -1;
    while (body.size() > 1 && body.front() == '0') body.remove_prefix(1);
    // Ten digits fit int64_t easily, and eleven without a leading zero are beyond int32 anyway.
    if (body.size() > 10) return -1;
    int64_t value = 0;
    std::from_chars(body.data(), body.data() + body.size(), value);
    if (negative) value = -value;
    // The sign is applied before this test, so "-2147483648" is taken while "2147483648" gives -1.
    if (value < INT32_MIN || value > INT32_MAX) return -1;
    return static_cast<int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    Require(ReadCount(body) == Expected(body), "ReadCount follows the count rule");
    return 0;
}
