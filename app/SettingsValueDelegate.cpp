/*
 * Gives each edited cell a new line edit owned by the given parent, choosing password echo by the
 * row number alone, whatever the column.
 */
#include "app/SettingsValueDelegate.h"

#include <QLineEdit>

#include "watch/SettingsGrid.h"

namespace vigilo {

QWidget* SettingsValueDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                             const QModelIndex& index) const {
    auto* editor = new QLineEdit(parent);
    editor->setFrame(false);
    if (index.row() == SettingsGrid::ProxyPassword) editor->setEchoMode(QLineEdit::Password);
    return editor;
}

}  // namespace vigilo
