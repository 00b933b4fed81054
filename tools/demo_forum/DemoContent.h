#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/demo_forum/DemoState.h"

namespace vigilo {

// The demo forum's opening state: a dozen topics in several sections with
// reply counts around the 30-reply page boundaries, the last reply posted
// shortly before `now` (seconds since the Unix epoch).
DemoState DemoOpeningState(int64_t now);

// Author and text of the reply with this serial (UTF-8); always the same pair.
std::string ReplyAuthor(uint64_t serial);
std::string ReplyText(uint64_t serial);

}  // namespace vigilo
