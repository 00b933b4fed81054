// Any title body: ReadTitle never fails; an empty body is no topic, any other
// body gives its trimmed text, cut to what SPostInfo.name holds.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "checking/CheckerReplies.h"
#include "fuzz/FuzzCheck.h"
#include "platform/TextCodec.h"
#include "watch/FieldText.h"
#include "watch/SPostInfo.h"

using namespace vigilo;
using vigilo::fuzz::Require;

namespace {
bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= 32;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const std::optional<std::string> title = ReadTitle(body);
    Require(title.has_value() == !body.empty(), "only an empty body means no topic");
    if (!title) return 0;

    std::size_t first = 0, last = body.size();
    while (first < last && IsBlank(body[first])) ++first;
    while (last > first && IsBlank(body[last - 1])) --last;
    const std::string_view trimmed = body.substr(first, last - first);
    Require(title->size() == std::min<std::size_t>(trimmed.size(), kMaxTitleBytes),
            "the title is the trimmed body, cut to 254 bytes");
    Require(trimmed.starts_with(*title), "nothing but the cut changes the text");

    // It fits the record field whole and comes back from it unchanged.
    SPostInfo post;
    SetFieldText(post.name, *title);
    const std::string_view stored = FieldText(post.name);
    Require(title->find('\0') != std::string::npos || stored == *title,
            "the record keeps the whole title");
    (void)FromCp1251(stored);
    return 0;
}
