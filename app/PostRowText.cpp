/*
 * Chooses and formats the text of one table cell from a topic's fields, decoding its stored name
 * and session for display.
 */
#include "app/PostRowText.h"

#include "platform/TextCodec.h"
#include "watch/DateTime.h"
#include "watch/FieldText.h"
#include "watch/ForumSections.h"

namespace vigilo {

QString PostCellText(const SPostInfo& post, int column) {
    switch (column) {
        case kColumnId:
            return QString::number(post.id);
        case kColumnName:
            return FromCp1251(FieldText(post.name));
        case kColumnForum:
            return ForumTitle(post.forum);
        case kColumnReplies:
            // A reply count of -1 marks a deleted topic, so 0 still shows as a number.
            return post.replies == -1 ? QStringLiteral("<удалено>") : QString::number(post.replies);
        case kColumnLastQuery:
            return QString::fromStdString(FormatDateTime(post.lastQuery));
        case kColumnExpected:
            return QString::number(post.expected);
        case kColumnSession:
            return FromCp1251(FieldText(post.session));
        // A column outside the enum gives an empty cell.
        default:
            return {};
    }
}

}  // namespace vigilo
