#pragma once

#include <QString>

namespace vigilo {

// How many topics the held notices were about, by kind of change.
struct HeldCounts {
    int newReplies = 0;      // topics with new replies
    int removedReplies = 0;  // topics whose replies a moderator removed
    int deleted = 0;         // topics deleted on the server

    bool operator==(const HeldCounts&) const = default;
};

// The summary's text, in Russian, in the words of the other notices.
QString HeldSummaryText(const HeldCounts& counts);

}  // namespace vigilo
