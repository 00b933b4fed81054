#pragma once

#include <string>
#include <string_view>

#include "tools/demo_forum/DemoState.h"

namespace vigilo {

// The state file: plain UTF-8 lines.
//   vigilo-demo-forum 1
//   next-serial <n>
//   topic <id> <section> <deleted 0|1> <title to the end of the line>
//   reply <serial> <posted, seconds since the Unix epoch>    (the topic's, oldest first)
std::string FormatDemoState(const DemoState& state);

// false, with the line and the reason in `error`, for anything but a file
// FormatDemoState could have written; `state` is then untouched.
bool ParseDemoState(std::string_view text, DemoState& state, std::string& error);

// Whole-file helpers. Saving replaces the file atomically, so a crash leaves
// the former state, never half of one.
bool LoadDemoStateFile(const std::string& path, DemoState& state, std::string& error);
bool SaveDemoStateFile(const std::string& path, const DemoState& state);

}  // namespace vigilo
