#pragma once

#include <QString>

#include "watch/SPostInfo.h"

namespace vigilo {

// The watch-list table's columns, in the order the main window creates them.
enum PostColumn : int {
    kColumnId,
    kColumnName,
    kColumnForum,
    kColumnReplies,
    kColumnLastQuery,
    kColumnExpected,
    kColumnSession,
    kPostColumnCount
};

struct PostColumnInfo {
    const char* caption;  // UTF-8
    int width;            // pixels
};

inline constexpr PostColumnInfo kPostColumns[kPostColumnCount] = {
    {"ID поста", 70},      {"Название поста", 200}, {"Форум", 200},        {"Ответы", 70},
    {"Посл. запрос", 120}, {"Ожидаемые", 80},       {"Номер сессии", 250},
};

// What a topic's row shows in one column. Texts stored as Windows-1251 are
// decoded here, at the screen's edge.
QString PostCellText(const SPostInfo& post, int column);

// The row image of a topic: 0 seen, 1 unseen changes.
inline int PostRowImage(const SPostInfo& post) {
    return post.isNew ? 1 : 0;
}

}  // namespace vigilo
