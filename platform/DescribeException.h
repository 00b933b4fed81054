#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace vigilo {

// The text to report for a caught exception: what() of a std::exception,
// `otherKind` for anything else that was thrown.
std::string DescribeException(const std::exception_ptr& error, std::string_view otherKind);

}  // namespace vigilo
