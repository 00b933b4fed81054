#pragma once

#include <string_view>

namespace vigilo {

// Whether the checker's address names this machine (localhost, 127.0.0.0/8
// or ::1): such a checker is asked even when the desktop reports no network.
bool IsLoopbackChecker(std::string_view checkerUrl);

}  // namespace vigilo
