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
    const QRect screen = screen_();
    const int left = next_.x() - kColumnStep;
    // Columns go on leftwards on the screen the grid was begun on. Another
    // screen (the pointer went over to it, the screen moved) has none of
    // them: the grid begins at its rightmost column, or a column worked out
    // on the other screen's width could lie off every screen.
    if (left <= kLeftmostColumn || screen.topLeft() != origin_) {
        BeginOn(screen);
        return;
    }
    next_ = QPoint(left, screen.height());
}

void SlotGrid::Restart() {
    BeginOn(screen_());
}

void SlotGrid::BeginOn(const QRect& screen) {
    origin_ = screen.topLeft();
    next_ = QPoint(screen.width() - kFirstColumnFromRight, screen.height());
}

}  // namespace vigilo
