#include "notices/SlotGrid.h"

#include <stdexcept>
#include <utility>

namespace vigilo {

SlotGrid::SlotGrid(std::function<QRect()> screen) : screen_(std::move(screen)) {
    if (!screen_) throw std::invalid_argument("SlotGrid needs a screen geometry source");
    Restart();
}

int SlotGrid::ColumnLength(int screenHeight) {
    // As Advance walks a column: the first slot is always there.
    int length = 1;
    for (int top = screenHeight - kSlotStep; top > kLowestColumnTop; top -= kSlotStep) ++length;
    return length;
}

void SlotGrid::Advance() {
    next_.ry() -= kSlotStep;
    if (next_.y() > kLowestColumnTop) return;
    const int left = next_.x() - kColumnStep;
    if (left <= kLeftmostColumn) {
        Restart();
        return;
    }
    const QRect screen = screen_();
    origin_ = screen.topLeft();
    next_ = QPoint(left, screen.height());
}

void SlotGrid::Restart() {
    const QRect screen = screen_();
    origin_ = screen.topLeft();
    next_ = QPoint(screen.width() - kFirstColumnFromRight, screen.height());
}

}  // namespace vigilo
