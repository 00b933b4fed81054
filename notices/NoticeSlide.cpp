/*
 * Works out one tick by arithmetic alone; the caller keeps clock and lift between ticks.
 */
#include "notices/NoticeSlide.h"

namespace vigilo {

NoticeSlide::Step NoticeSlide::Tick(int& clock, int& lift, int top, int homeTop, int height) {
    Step step;
    clock -= kClockStep;
    if (top > homeTop - height - kRestAbove) {
        step.moved = true;
        // From home top 1000 the tops run 990, 975, 960.
        step.top = clock - lift;
        lift += kLiftStep;
    }
    step.close = clock <= homeTop - height - kLifetime;
    return step;
}

}  // namespace vigilo
