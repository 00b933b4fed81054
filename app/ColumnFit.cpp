#include "app/ColumnFit.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QTimer>
#include <QTreeView>
#include <algorithm>

namespace vigilo {

namespace {

// Above this many changed rows a column is measured as Qt measures it for
// resizeColumnToContents: from a sample of rows around the visible ones, so
// that a start with thousands of topics stays quick.
constexpr int kRowsMeasuredOneByOne = 200;
// Room a quick measure must leave before it is trusted over the delegate's.
constexpr int kQuickSlack = 4;

}  // namespace

ColumnFit::ColumnFit(QTreeView& view, QVector<int> minimums, QObject* parent)
    : QObject(parent),
      view_(view),
      minimums_(std::move(minimums)),
      changedColumns_(minimums_.size(), false),
      padding_(minimums_.size(), -1) {
    QAbstractItemModel* model = view_.model();
    connect(model, &QAbstractItemModel::dataChanged, this, &ColumnFit::NoteCells);
    connect(model, &QAbstractItemModel::headerDataChanged, this, &ColumnFit::NoteCaptions);
}

void ColumnFit::NoteCells(const QModelIndex& topLeft, const QModelIndex& bottomRight) {
    // The table is flat: only top-level rows count.
    if (topLeft.parent().isValid()) return;
    for (int column = std::max(0, topLeft.column());
         column <= bottomRight.column() && column < changedColumns_.size(); ++column)
        changedColumns_[column] = true;
    firstRow_ = firstRow_ < 0 ? topLeft.row() : std::min(firstRow_, topLeft.row());
    lastRow_ = std::max(lastRow_, bottomRight.row());
    FitLater();
}

void ColumnFit::NoteCaptions() {
    std::fill(changedColumns_.begin(), changedColumns_.end(), true);
    captionsChanged_ = true;
    FitLater();
}

void ColumnFit::FitLater() {
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, &ColumnFit::Fit);
}

bool ColumnFit::SurelyFits(const QModelIndex& cell) {
    // The delegate's measure is exact but slow; a pass of the listener
    // changes three cells of every row, and nearly all of them fit.
    const QFontMetrics metrics(view_.font());
    const int text = metrics.horizontalAdvance(cell.data().toString());
    int& padding = padding_[cell.column()];
    if (padding < 0) padding = std::max(0, view_.sizeHintForIndex(cell).width() - text);
    return text + padding + kQuickSlack <= view_.columnWidth(cell.column());
}

int ColumnFit::Needed(int column) {
    int needed = minimums_[column];
    if (captionsChanged_) needed = std::max(needed, view_.header()->sectionSizeHint(column));
    const QAbstractItemModel* model = view_.model();
    const int last = std::min(lastRow_, model->rowCount() - 1);
    if (firstRow_ < 0 || last < firstRow_) return needed;
    if (last - firstRow_ >= kRowsMeasuredOneByOne) {
        const QAbstractItemView& view = view_;
        return std::max(needed, view.sizeHintForColumn(column));
    }
    for (int row = firstRow_; row <= last; ++row) {
        const QModelIndex cell = model->index(row, column);
        if (!SurelyFits(cell)) needed = std::max(needed, view_.sizeHintForIndex(cell).width());
    }
    return needed;
}

void ColumnFit::Fit() {
    pending_ = false;
    for (int column = 0; column < changedColumns_.size(); ++column) {
        if (!changedColumns_[column]) continue;
        const int needed = Needed(column);
        if (needed > view_.columnWidth(column)) view_.setColumnWidth(column, needed);
    }
    std::fill(changedColumns_.begin(), changedColumns_.end(), false);
    captionsChanged_ = false;
    firstRow_ = lastRow_ = -1;
}

}  // namespace vigilo
