#pragma once

#include <string>
#include <string_view>

namespace vigilo {

// Text put into HTML: & < > " ' become entities, so a title shows as typed
// and can never become markup.
std::string HtmlEscape(std::string_view text);
// Text put into a JSON string (UTF-8 passes through).
std::string JsonEscape(std::string_view text);
// Text put into a query value: everything but letters, digits and -_.~ is
// percent-escaped.
std::string UrlEncode(std::string_view text);

}  // namespace vigilo
