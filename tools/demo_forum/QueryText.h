#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vigilo {

// The variables of a query string or of a form body. A bare key ("how_many")
// is present with an empty value; "post_id[]" is a key of its own, not
// "post_id". Percent escapes and '+' are decoded; broken escapes stay as typed.
class QueryText {
public:
    QueryText() = default;
    explicit QueryText(std::string_view text);

    // Adds the variables of another text after these (a form body after the query).
    void append(std::string_view text);
    bool has(std::string_view key) const;
    // The first value of the key; nullopt when the key is absent.
    std::optional<std::string> value(std::string_view key) const;

    // A whole decimal number: an optional '-' and 1 to 18 digits, nothing
    // else (no blanks, no '+', no exponent). nullopt for anything else.
    static std::optional<int64_t> ParseInteger(std::string_view text);
    static std::string Decode(std::string_view text);

private:
    std::vector<std::pair<std::string, std::string>> variables_;
};

}  // namespace vigilo
