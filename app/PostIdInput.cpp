#include "app/PostIdInput.h"

#include <limits>

#include "watch/ForumSections.h"

namespace vigilo {

int32_t PostNumberFromText(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    if (i == text.size()) return 0;
    const int64_t limit = negative ? -int64_t{std::numeric_limits<int32_t>::min()}
                                   : int64_t{std::numeric_limits<int32_t>::max()};
    int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return 0;
        magnitude = magnitude * 10 + (c - u'0');
        if (magnitude > limit) return 0;
    }
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

int SectionIndexFromText(const QString& text) {
    const QString title = text.startsWith(u' ') ? text.sliced(1) : text;
    for (std::size_t i = 0; i < forumSections.size(); ++i)
        if (title == QString::fromUtf8(forumSections[i].title)) return static_cast<int>(i);
    return -1;
}

std::optional<PostIdChoice> AcceptPostIdInput(const QString& number, int sectionIndex,
                                              const QString& session) {
    if (number.isEmpty()) return std::nullopt;
    if (sectionIndex < 0 || sectionIndex >= static_cast<int>(forumSections.size()))
        return std::nullopt;
    const int32_t id = PostNumberFromText(number);
    if (id == 0) return std::nullopt;
    return PostIdChoice{id, static_cast<int32_t>(forumSections[sectionIndex].number), session};
}

}  // namespace vigilo
