#include "SlotGrid.h"

#include <stdexcept>
#include <utility>

namespace vigilo {

SlotGrid::SlotGrid(std::function<QSize()> screenSize) : screenSize_(std::move(screenSize)) {
    if (!screenSize_) throw std::invalid_argument("SlotGrid needs a screen size source");
    restart();
}

QPoint SlotGrid::firstSlot(QSize screen) {
    return {screen.width() - kFirstColumnFromRight, screen.height()};
}

void SlotGrid::advance() {
    next_.ry() -= kSlotStep;
    if (next_.y() > kLowestColumnTop) return;
    const QSize screen = screenSize_();
    const int left = next_.x() - kColumnStep;
    next_ = left <= kLeftmostColumn ? firstSlot(screen) : QPoint(left, screen.height());
}

void SlotGrid::restart() {
    next_ = firstSlot(screenSize_());
}

}  // namespace vigilo
