#pragma once

#include <cstdint>

#include "watch/SPostInfo.h"

namespace vigilo {

enum class CountChange { None, Gone, Grew, Fell };

// What recording an answer did; the listener turns it into its flags.
struct RecordedChange {
    CountChange change = CountChange::None;
    bool foreign = true;  // for Grew: not the user's own expected replies
};

// Records the checker's answer `fresh` in a topic whose count was `old` when
// it was picked. Caller holds watchLock. `now` is the local date-time.
RecordedChange RecordAnswer(SPostInfo& post, int32_t old, int32_t fresh, double now);

// How long the wait after a pass still has: interval minus elapsed, kept in
// the 32-bit range.
int32_t RemainingSeconds(int64_t interval, int64_t elapsed);

}  // namespace vigilo
