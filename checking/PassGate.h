#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/ClockPair.h"
#include "platform/NetworkReach.h"
#include "platform/SleepState.h"

namespace vigilo {

// What the listener learns of the machine around it. Each part may be left
// out: no sleep is told, the network counts as there, the clocks are read.
struct PassConditions {
    std::shared_ptr<SleepState> sleep;
    std::shared_ptr<const NetworkReach> network;
    std::function<ClockPair()> clocks = &ReadClockPair;
};

// Decides, once a wait step has passed, whether a pass may start and whether
// one is due at once: after a wake-up (told, or seen on the clocks) and when
// a hold (sleep, no network) ends. Used by the listener thread only.
class PassGate {
public:
    enum class Hold { None, Asleep, Offline };
    struct Look {
        Hold hold = Hold::None;
        // A pass is due now, whatever is left of the wait.
        bool due = false;
        bool open() const { return hold == Hold::None; }
    };

    // A sleep told and then neither ended nor taken (the monotonic clock ran
    // on all the while: the machine stayed awake) holds polling no longer.
    static constexpr std::chrono::minutes kSleepNeverCame{2};

    explicit PassGate(PassConditions conditions);

    // What holds the next pass back now. `loopbackChecker`: the checker is on
    // this machine, so the network does not count.
    Look Check(bool loopbackChecker);

private:
    PassConditions conditions_;
    ClockPair last_;
    uint64_t wakes_ = 0;
    bool held_ = false;
    bool sawAsleep_ = false;  // the last look found a sleep told
    // Monotonic time since the first look that found the sleep told.
    std::chrono::nanoseconds awakeWhileAsleep_{0};
};

}  // namespace vigilo
