/*
 * Reads each mark before zeroing it, in one locked sweep, so the result reflects the earlier
 * state.
 */
#include "watch/SeenMarks.h"

#include <mutex>

namespace vigilo {

bool MarkAllSeen(WatchState& state) {
    std::lock_guard lock(state.watchLock);
    bool anySet = false;
    for (const auto& post : state.posts) {
        if (post->isNew != 0) anySet = true;
        post->isNew = 0;
    }
    return anySet;
}

}  // namespace vigilo
