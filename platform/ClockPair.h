#pragma once

#include <chrono>

namespace vigilo {

// The two clocks that tell a sleep: the monotonic one stands still while the
// machine sleeps, the boot-time one goes on. Neither follows the wall clock.
struct ClockPair {
    std::chrono::nanoseconds monotonic{0};
    std::chrono::nanoseconds boot{0};
};

// CLOCK_MONOTONIC and CLOCK_BOOTTIME now.
ClockPair ReadClockPair();

}  // namespace vigilo
