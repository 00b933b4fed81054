#pragma once

#include <QStyledItemDelegate>

namespace vigilo {

// The editor of the settings grid's values: a plain line edit, which masks
// what is typed in the proxy password's row.
class SettingsValueDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
};

}  // namespace vigilo
