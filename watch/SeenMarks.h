#pragma once

#include "watch/WatchState.h"

namespace vigilo {

// Clears every topic's unseen mark (isNew) under watchLock. Whether any mark
// was set: only then do the rows and posts.dat need to change.
bool MarkAllSeen(WatchState& state);

}  // namespace vigilo
