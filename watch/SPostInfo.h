#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class QTreeWidgetItem;

namespace vigilo {

// One watched topic. The in-memory layout is not the file image: posts.dat
// records are read and written field by field (see PostRecordImage.h).
struct SPostInfo {
    char name[255] = {};              // Windows-1251, ends at the first NUL
    uint32_t forum = 0;               // section number, see forumSections
    uint32_t id = 0;                  // topic number, never 0 in a listed record
    int32_t replies = 0;              // -1: the topic is gone on the server
    int32_t viewed = 0;               // count before the first unseen change
    char session[255] = {};           // Windows-1251, ends at the first NUL
    double lastQuery = 0.0;           // days since 1899-12-30, local time
    QTreeWidgetItem* item = nullptr;  // the table row showing this topic
    uint8_t isNew = 0;                // 1 while a reported change is unseen
    uint8_t expected = 0;             // own replies still expected
    // In-memory identity, never stored: tells a listed record from a freed
    // one whose address a later record happens to reuse.
    uint64_t serial = 0;
};

}  // namespace vigilo
