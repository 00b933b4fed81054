#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <QString>

#include "watch/FieldText.h"
#include "watch/SettingsGrid.h"
#include "watch/post_list.h"

// The two watch lists and the two settings that the crash test saves in turn.
// Every record and every field differs between them, so a file holding any
// mix of the two is told apart from both.
namespace vigilo::test {

inline constexpr int kLoopTopics = 1000;

// which: 0 or 1.
inline void FillPosts(post_list& posts, int which) {
    const char letter = which ? 'B' : 'A';
    for (int i = 0; i < kLoopTopics; ++i) {
        auto post = std::make_unique<SPostInfo>();
        SetFieldText(post->name, std::string("Topic ") + letter + " " + std::to_string(i) + " " +
                                     std::string(200, letter));
        post->forum = 3;
        post->id = static_cast<uint32_t>(100000 + i);
        post->replies = which * 50000 + i;
        post->viewed = which * 50000 + i / 2;
        SetFieldText(post->session, std::string(100, letter));
        post->lastQuery = 45000.0 + which + i / 1000.0;
        post->isNew = static_cast<uint8_t>(which);
        post->expected = static_cast<uint8_t>(which * 7);
        posts.append(std::move(post));
    }
}

inline void FillGrid(SettingsGrid& grid, int which) {
    const QChar letter = which ? u'B' : u'A';
    for (int r = 0; r < SettingsGrid::RowCount; ++r) {
        const SettingRow& row = kSettingRows[r];
        if (r == SettingsGrid::ProxyUser || r == SettingsGrid::ProxyPassword) {
            grid.setValue(r, QString());  // no proxy user: the credential store is left alone
        } else if (row.kind == SettingKind::Number) {
            grid.setValue(r, QString::number(which ? 222 + r : 111 + r));
        } else {
            grid.setValue(r, QString(static_cast<qsizetype>(row.width - 1), letter));
        }
    }
}

}  // namespace vigilo::test
