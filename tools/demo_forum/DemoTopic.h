#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/demo_forum/DemoReply.h"

namespace vigilo {

// One topic of the demo forum. A deleted topic keeps its replies, so that it
// can come back as it was.
struct DemoTopic {
    uint32_t id = 0;
    uint32_t forum = 0;              // a section number of forumSections
    std::string title;               // UTF-8
    std::vector<DemoReply> replies;  // oldest first; reply number k is replies[k - 1]
    bool deleted = false;
};

}  // namespace vigilo
