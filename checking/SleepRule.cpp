/*
 * Compares clock advances: boot 10 s against monotonic 6 s leaves 4, a sleep; exactly 3 also
 * counts.
 */
#include "checking/SleepRule.h"

namespace vigilo {

bool SleptBetween(const ClockPair& before, const ClockPair& after) {
    const auto boot = after.boot - before.boot;
    const auto monotonic = after.monotonic - before.monotonic;
    return boot - monotonic >= kSleepGap;
}

}  // namespace vigilo
