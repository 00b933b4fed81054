#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "watch/EventKind.h"
#include "watch/post_list.h"

namespace vigilo {

// One change to be announced at the end of a pass. A plain value: it owns
// its texts and never owns the topic.
struct SPostEventInfo {
    SPostEventInfo(std::string name, std::string url, uint8_t kind, PostRef post, int32_t replies,
                   int32_t viewed)
        : name(std::move(name)),
          url(std::move(url)),
          kind(kind),
          post(post),
          replies(replies),
          viewed(viewed) {}

    std::string name;  // Windows-1251 title, copied when queued
    std::string url;   // Windows-1251 page address; empty for ekDeleted
    uint8_t kind;      // an EventKind: ekRemoved, ekNewReply or ekDeleted
    PostRef post;
    int32_t replies;
    int32_t viewed;
};

using pe_list = std::vector<SPostEventInfo>;

}  // namespace vigilo
