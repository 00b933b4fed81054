#pragma once

#include <cstdint>
#include <vector>

#include "tools/demo_forum/DemoTopic.h"

namespace vigilo {

// Everything the demo forum keeps across restarts.
struct DemoState {
    std::vector<DemoTopic> topics;
    uint64_t nextSerial = 1;  // serial of the next reply
};

}  // namespace vigilo
