#pragma once

#include <cstdint>
#include <string>

#include "watch/SPostInfo.h"
#include "watch/SSetupInfo.h"

namespace vigilo {

// Replies on one forum page; a page's start value is a multiple of this.
inline constexpr int32_t kRepliesPerPage = 30;

// The topic's page address, glued from the settings and the record; nothing
// is escaped (Windows-1251 bytes, as the forum expects them).
std::string TopicUrl(const SSetupInfo& settings, const SPostInfo& post, int32_t start);

// The first record of the page that holds reply number `replies`.
int32_t PageStart(int32_t replies);

// Where a double click opens the topic: the first unseen reply, or the page
// with the newest replies.
int32_t DoubleClickStart(const SPostInfo& post);

}  // namespace vigilo
