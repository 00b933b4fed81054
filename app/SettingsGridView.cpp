#include "app/SettingsGridView.h"

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>

#include "watch/SettingsGrid.h"

namespace vigilo {

namespace {

// A key that types text into a line edit, as opposed to a shortcut or a
// key that moves, edits (F2, Enter) or leaves (Tab, Escape).
bool TypesText(const QKeyEvent& key) {
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const QString text = key.text();
    return !text.isEmpty() && text.front().isPrint();
}

}  // namespace

void SettingsGridView::keyboardSearch(const QString&) {
    // Typing is for values: a search would move the current row under the
    // user's hands.
}

QWidget* SettingsGridView::ValueEditor() {
    const QModelIndex current = currentIndex();
    if (!current.isValid()) return nullptr;
    const QModelIndex value = current.siblingAtColumn(SettingsGrid::ValueColumn);
    // A new current cell opens its editor by itself (the grid edits on every
    // change of the current cell).
    if (current != value) setCurrentIndex(value);
    // Opened as for a change of the current cell, the one way that also ends
    // the wait a click on the current cell has started.
    if (!indexWidget(value)) edit(value, CurrentChanged, nullptr);
    QWidget* editor = indexWidget(value);
    if (editor && editor->focusProxy()) editor = editor->focusProxy();
    return editor;
}

void SettingsGridView::keyPressEvent(QKeyEvent* event) {
    if (TypesText(*event))
        if (QWidget* editor = ValueEditor()) {
            QCoreApplication::sendEvent(editor, event);
            return;
        }
    QTableView::keyPressEvent(event);
}

void SettingsGridView::inputMethodEvent(QInputMethodEvent* event) {
    // Text composed with an input method goes the same way as typed keys.
    if (!event->commitString().isEmpty() || !event->preeditString().isEmpty())
        if (QWidget* editor = ValueEditor()) {
            QCoreApplication::sendEvent(editor, event);
            return;
        }
    QTableView::inputMethodEvent(event);
}

}  // namespace vigilo
