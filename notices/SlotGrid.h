#pragma once

#include <functional>

#include <QPoint>
#include <QRect>

namespace vigilo {

// The grid of notice slots in the lower right part of the primary screen:
// columns from the right edge leftwards, each filled from the bottom upwards.
// A slot's top is where the notice's slide starts, so the first slot of a
// column starts on the screen's bottom edge. Slots are in desktop coordinates:
// the arithmetic runs on the screen's own, shifted by the screen's origin, so
// a primary screen right of or below another one gets the notices.
class SlotGrid {
public:
    static constexpr int kFirstColumnFromRight = 263;  // window width plus 3
    static constexpr int kColumnStep = 257;            // columns overlap by 3 pixels
    static constexpr int kSlotStep = 148;              // window height
    static constexpr int kLowestColumnTop = 280;       // a top at or above this starts a column
    static constexpr int kLeftmostColumn = 150;        // a left at or left of this wraps around

    // screen gives the chosen screen's full geometry, origin included; it is
    // asked again at every restart and every new column, so a changed or
    // moved screen is followed. A new column on another screen than the
    // column before begins at that screen's rightmost column.
    explicit SlotGrid(std::function<QRect()> screen);

    // How many slots one column of a screen this high holds: the notices that
    // fit side by side without a second column.
    static int ColumnLength(int screenHeight);
    int columnLength() const { return ColumnLength(screen_().height()); }

    // Left and starting top of the slot for the next notice.
    QPoint next() const { return origin_ + next_; }
    // Moves to the slot after next(), wrapping around to the first slot.
    void Advance();
    // Back to the first slot: the bottom of the rightmost column.
    void Restart();

private:
    void BeginOn(const QRect& screen);

    std::function<QRect()> screen_;
    QPoint origin_;  // of the screen the current column was begun on
    QPoint next_;    // relative to origin_
};

}  // namespace vigilo
