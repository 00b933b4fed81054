#pragma once

#include <chrono>
#include <cstdint>

namespace vigilo {

// One thing the forum's random activity did.
struct DemoChange {
    enum class Kind { Reply, Remove, Delete, Restore };

    Kind kind = Kind::Reply;
    uint32_t topic = 0;
    int32_t replies = 0;  // the topic's count afterwards; -1 once deleted
    std::chrono::system_clock::time_point at;
};

}  // namespace vigilo
