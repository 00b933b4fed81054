/*
 * Turns a typed topic number and a section title into checked values, so that a PostIdChoice comes
 * out only with a non-zero id and an existing section.
 */
#include "app/PostIdInput.h"

#include "watch/ForumSections.h"
#include "watch/WholeNumber.h"

namespace vigilo {

int32_t PostNumberFromText(const QString& text) {
    return ParseWholeNumber(text).value_or(0);
}

int SectionIndexFromText(const QString& text) {
    // Drops one blank only: a title after two blanks matches nothing.
    const QString title = text.startsWith(u' ') ? text.sliced(1) : text;
    for (std::size_t i = 0; i < forumSections.size(); ++i)
        if (title == QString::fromUtf8(forumSections[i].title)) return static_cast<int>(i);
    return -1;
}

std::optional<PostIdChoice> AcceptPostIdInput(const QString& number, int sectionIndex,
                                              const QString& session) {
    if (number.isEmpty()) return std::nullopt;
    // Also keeps the index below within forumSections.
    if (sectionIndex < 0 || sectionIndex >= static_cast<int>(forumSections.size()))
        return std::nullopt;
    const int32_t id = PostNumberFromText(number);
    if (id == 0) return std::nullopt;
    return PostIdChoice{id, static_cast<int32_t>(forumSections[sectionIndex].number), session};
}

}  // namespace vigilo
