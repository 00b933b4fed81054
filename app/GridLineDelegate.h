#pragma once

#include <QStyledItemDelegate>

namespace vigilo {

// Draws each cell as usual, then a thin line along its right and bottom
// edges: the grid lines of the watch-list table.
class GridLineDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

}  // namespace vigilo
