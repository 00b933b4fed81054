#pragma once

#include <cstdint>

namespace vigilo {

// One reply of a demo topic. Its author and text follow from the serial, so
// the state file stays small.
struct DemoReply {
    uint64_t serial = 0;   // unique in the forum, never reused
    int64_t postedAt = 0;  // seconds since the Unix epoch
};

}  // namespace vigilo
