/*
 * Reads the two clocks one after the other, monotonic first, so a pair is not quite one instant.
 */
#include "platform/ClockPair.h"

#include <time.h>

namespace vigilo {

namespace {

std::chrono::nanoseconds Read(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

ClockPair ReadClockPair() {
    return {Read(CLOCK_MONOTONIC), Read(CLOCK_BOOTTIME)};
}

}  // namespace vigilo
