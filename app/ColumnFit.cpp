#include "app/ColumnFit.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTimer>
#include <QTreeView>
#include <algorithm>

#include "app/ColumnWidths.h"

namespace vigilo {

namespace {

// Above this many changed rows a column is measured as Qt measures it for
// resizeColumnToContents: from a sample of rows around the visible ones, so
// that a start with thousands of topics stays quick.
constexpr int kRowsMeasuredOneByOne = 200;
// Room a quick measure adds to a cell's text and padding, so that it can be
// trusted over the delegate's.
constexpr int kQuickSlack = 4;

}  // namespace

ColumnFit::ColumnFit(QTreeView& view, QVector<int> minimums, int giving, QObject* parent)
    : QObject(parent),
      view_(view),
      giving_(giving),
      wanted_(std::move(minimums)),
      least_(wanted_.size(), 0),
      changedColumns_(wanted_.size(), false),
      padding_(wanted_.size(), -1) {
    QAbstractItemModel* model = view_.model();
    connect(model, &QAbstractItemModel::dataChanged, this, &ColumnFit::NoteCells);
    connect(model, &QAbstractItemModel::headerDataChanged, this, &ColumnFit::NoteCaptions);
    connect(view_.header(), &QHeaderView::sectionResized, this, &ColumnFit::NoteDragged);
    if (giving_ >= 0) {
        // The giving column takes the rest of the room, not the last one.
        view_.header()->setStretchLastSection(false);
        viewport_ = view_.viewport();
        view_.viewport()->installEventFilter(this);
    }
}

bool ColumnFit::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched == viewport_) Arrange();
    return QObject::eventFilter(watched, event);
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

void ColumnFit::NoteDragged(int column, int, int newWidth) {
    if (arranging_ || column < 0 || column >= wanted_.size()) return;
    // The user's width stands, also below what the column holds, until a
    // change needs more.
    wanted_[column] = newWidth;
    least_[column] = std::min(least_[column], newWidth);
}

void ColumnFit::FitLater() {
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, &ColumnFit::Fit);
}

int ColumnFit::QuickWidth(const QModelIndex& cell) {
    const QFontMetrics metrics(view_.font());
    const int text = metrics.horizontalAdvance(cell.data().toString());
    int& padding = padding_[cell.column()];
    if (padding < 0) padding = std::max(0, view_.sizeHintForIndex(cell).width() - text);
    return text + padding + kQuickSlack;
}

int ColumnFit::Needed(int column) {
    int needed = 0;
    if (captionsChanged_) needed = view_.header()->sectionSizeHint(column);
    const QAbstractItemModel* model = view_.model();
    const int last = std::min(lastRow_, model->rowCount() - 1);
    if (firstRow_ < 0 || last < firstRow_) return needed;
    if (last - firstRow_ >= kRowsMeasuredOneByOne) {
        const QAbstractItemView& view = view_;
        return std::max(needed, view.sizeHintForColumn(column));
    }
    // The delegate's measure is exact but slow; a pass of the listener
    // changes three cells of every row, and nearly all of them fit what the
    // column wants. Those count with their quick measure, which is never less.
    for (int row = firstRow_; row <= last; ++row) {
        const QModelIndex cell = model->index(row, column);
        const int quick = QuickWidth(cell);
        needed = std::max(needed,
                          quick <= wanted_[column] ? quick : view_.sizeHintForIndex(cell).width());
    }
    return needed;
}

void ColumnFit::Fit() {
    pending_ = false;
    bool grown = false;
    for (int column = 0; column < changedColumns_.size(); ++column) {
        if (!changedColumns_[column]) continue;
        const int needed = Needed(column);
        // The giving column's texts may be elided; its caption may not.
        int least = least_[column];
        if (column != giving_)
            least = std::max(least, needed);
        else if (captionsChanged_)
            least = std::max(least, view_.header()->sectionSizeHint(column));
        const int wanted = std::max(wanted_[column], needed);
        grown = grown || least != least_[column] || wanted != wanted_[column];
        least_[column] = least;
        wanted_[column] = wanted;
    }
    std::fill(changedColumns_.begin(), changedColumns_.end(), false);
    captionsChanged_ = false;
    firstRow_ = lastRow_ = -1;
    // Nearly every change of a pass fits what is there already.
    if (grown) Arrange();
}

void ColumnFit::Arrange() {
    QVector<ColumnWish> wishes;
    wishes.reserve(wanted_.size());
    for (int column = 0; column < wanted_.size(); ++column)
        wishes.append({wanted_[column], least_[column]});
    const QVector<int> widths = FitColumnsToRoom(wishes, view_.viewport()->width(), giving_);
    arranging_ = true;
    for (int column = 0; column < widths.size(); ++column)
        if (view_.columnWidth(column) != widths[column])
            view_.setColumnWidth(column, widths[column]);
    arranging_ = false;
}

}  // namespace vigilo
