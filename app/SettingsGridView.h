#pragma once

#include <QTableView>

class QInputMethodEvent;
class QKeyEvent;

namespace vigilo {

// The settings grid: whatever is typed on it goes into the value of the
// current row. A printable key opens that value's editor at once and is its
// first character, also right after a click on the current cell, whose
// editor would otherwise wait out the double-click interval. The item view's
// search by first letters, which moved to another row in the middle of a
// value being typed, is off.
class SettingsGridView : public QTableView {
    Q_OBJECT

public:
    using QTableView::QTableView;

    void keyboardSearch(const QString& search) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    // The open editor of the current row's value, opened if need be; null
    // when there is no current row.
    QWidget* ValueEditor();
};

}  // namespace vigilo
