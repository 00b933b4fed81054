#pragma once

namespace vigilo {

// One 20 ms tick of a notice's slide and lifetime. The clock starts at the
// slot's top and runs down 10 pixels a tick. The window rises, 5 pixels faster
// on every tick, until its top is no longer below home top - height - 30; it
// closes once the clock has run 5000 pixels past home top - height.
class NoticeSlide {
public:
    struct Step {
        bool moved = false;  // top holds the new top edge
        int top = 0;
        bool close = false;  // the notice's time is over
    };

    static constexpr int kClockStep = 10;
    static constexpr int kLiftStep = 5;
    static constexpr int kRestAbove = 30;
    static constexpr int kLifetime = 5000;

    // Advances clock and lift in place; top is the window's current top edge
    // and height its current height.
    static Step Tick(int& clock, int& lift, int top, int homeTop, int height);
};

}  // namespace vigilo
