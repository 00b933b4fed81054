#pragma once

#include <QString>

namespace vigilo {

// The notice kind of the summary that stands for many held notices. It
// opens no page: a left click on it brings the main window forward.
inline constexpr int kSummaryNoticeKind = 3;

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
