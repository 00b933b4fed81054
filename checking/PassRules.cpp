#include "checking/PassRules.h"

#include <algorithm>
#include <limits>

namespace vigilo {

RecordedChange RecordAnswer(SPostInfo& post, int32_t old, int32_t fresh, double now) {
    RecordedChange result;
    if (fresh == old) return result;
    if (fresh == -1) {
        post.replies = -1;
        post.viewed = -1;
        post.lastQuery = now;
        result.change = CountChange::Gone;
        return result;
    }
    if (fresh > old) {
        // Any growth while own replies are expected counts as the user's own.
        if (post.expected != 0) {
            const int64_t grown = static_cast<int64_t>(fresh) - old;
            post.expected = static_cast<uint8_t>(std::max<int64_t>(0, post.expected - grown));
            result.foreign = false;
        }
        result.change = CountChange::Grew;
    } else {
        result.change = CountChange::Fell;
    }
    // viewed keeps the count the user saw before the first unseen change.
    if (post.isNew == 0) post.viewed = old;
    post.replies = fresh;
    post.lastQuery = now;
    return result;
}

int32_t RemainingSeconds(int64_t interval, int64_t elapsed) {
    return static_cast<int32_t>(std::clamp<int64_t>(interval - elapsed,
                                                    std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

}  // namespace vigilo
