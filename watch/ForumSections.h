#pragma once

#include <array>
#include <cstdint>

#include <QString>

namespace vigilo {

struct ForumSection {
    uint32_t number;
    const char* title;  // UTF-8
};

// The forum's sections in the order the topic-ID dialog offers them.
extern const std::array<ForumSection, 15> forumSections;

// Title of the section with this number, or an empty text.
QString ForumTitle(uint32_t number);

}  // namespace vigilo
