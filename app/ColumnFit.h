#pragma once

#include <QObject>
#include <QVector>

class QModelIndex;
class QTreeView;

namespace vigilo {

// Keeps a table's columns wide enough for what they hold and the table
// within its view. After every change of its cells or captions a column
// wants its widest changed cell, and never less than its designed width;
// what the user gives a column by dragging stays until some content needs
// more. The columns then share the view's width: when they all fit, the
// giving column takes the rest of the room; when they do not, it shrinks
// first (its long texts elided, its caption whole), then the others shrink
// toward what they hold, so that the view needs no horizontal scroll bar
// while the least widths fit. The changes of one round of the event loop
// are measured together.
class ColumnFit : public QObject {
    Q_OBJECT

public:
    // `minimums` gives the designed width of each column; `giving` the
    // column that gives way, or -1 for none (the columns keep what they
    // want and the table scrolls).
    ColumnFit(QTreeView& view, QVector<int> minimums, int giving, QObject* parent = nullptr);

    // Measures what changed since the last fit and shares the view's width
    // out again; the event loop calls it soon after a change.
    void Fit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void NoteCells(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void NoteCaptions();
    void NoteDragged(int column, int oldWidth, int newWidth);
    void FitLater();
    // The width the changed cells of `column` need, its caption included
    // when that changed.
    int Needed(int column);
    // A quick measure of a cell: its text's width, the padding its column
    // adds, and some room to spare.
    int QuickWidth(const QModelIndex& cell);
    // Sets the widths the view's room gives the columns.
    void Arrange();

    QTreeView& view_;
    // The view's viewport, only compared: while the view is taken apart its
    // viewport's last events come here, and the view may no longer be asked.
    const QObject* viewport_ = nullptr;
    int giving_;
    // What each column wants (its designed width, what it holds, or what the
    // user gave it) and the least that shows it whole.
    QVector<int> wanted_;
    QVector<int> least_;
    QVector<bool> changedColumns_;
    // What a cell adds to its text's width (margins, the row image), per
    // column; -1 until measured.
    QVector<int> padding_;
    bool captionsChanged_ = false;
    int firstRow_ = -1;  // the changed rows; none while -1
    int lastRow_ = -1;
    bool pending_ = false;
    bool arranging_ = false;  // the widths being set are this object's own
};

}  // namespace vigilo
