/*
 * Lets the base delegate paint the cell, then draws two edges over it.
 */
#include "app/GridLineDelegate.h"

#include <QPainter>

namespace vigilo {

void GridLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    QStyledItemDelegate::paint(painter, option, index);
    // The painter goes on to other cells, so the pen set here must not outlast this one.
    painter->save();
    painter->setPen(option.palette.color(QPalette::Midlight).darker(108));
    const QRect r = option.rect;
    painter->drawLine(r.topRight(), r.bottomRight());
    painter->drawLine(r.bottomLeft(), r.bottomRight());
    painter->restore();
}

}  // namespace vigilo
