#pragma once

#include <QObject>
#include <QVector>

class QModelIndex;
class QTreeView;

namespace vigilo {

// Keeps a table's columns wide enough for what they hold: after every change
// of its cells or captions a column grows to its widest changed cell, and
// never below its designed width. It never narrows a column, so a width the
// user chose survives until some content needs more. The changes of one
// round of the event loop are measured together.
class ColumnFit : public QObject {
    Q_OBJECT

public:
    // `minimums` gives the designed width of each column.
    ColumnFit(QTreeView& view, QVector<int> minimums, QObject* parent = nullptr);

    // Measures what changed since the last fit and widens the columns that
    // need it; the event loop calls it soon after a change.
    void Fit();

private:
    void NoteCells(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void NoteCaptions();
    void FitLater();
    // The width the changed cells of `column` need, its caption included
    // when that changed.
    int Needed(int column);
    // Whether a cell surely fits its column: a quick measure of its text.
    bool SurelyFits(const QModelIndex& cell);

    QTreeView& view_;
    QVector<int> minimums_;
    QVector<bool> changedColumns_;
    // What a cell adds to its text's width (margins, the row image), per
    // column; -1 until measured.
    QVector<int> padding_;
    bool captionsChanged_ = false;
    int firstRow_ = -1;  // the changed rows; none while -1
    int lastRow_ = -1;
    bool pending_ = false;
};

}  // namespace vigilo
