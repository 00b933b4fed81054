#pragma once

#include <string>

namespace vigilo {

// Whether the X server that `display` names (as DISPLAY does) takes a
// connection: one is opened and closed at once. Asked before Qt starts its
// xcb platform, which aborts the process when it cannot connect.
bool XServerAnswers(const std::string& display);

}  // namespace vigilo
