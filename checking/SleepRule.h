#pragma once

#include <chrono>

#include "platform/ClockPair.h"

namespace vigilo {

// How much further the boot-time clock must have gone than the monotonic one
// for the machine to have slept: well above what a busy machine loses to
// scheduling in one wait step, well below any real sleep.
inline constexpr std::chrono::seconds kSleepGap{3};

// Whether the machine slept between the two readings: the boot-time clock
// runs on while it sleeps, the monotonic clock stands still. A wall-clock
// step moves neither.
bool SleptBetween(const ClockPair& before, const ClockPair& after);

}  // namespace vigilo
