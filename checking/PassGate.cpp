#include "checking/PassGate.h"

#include "checking/SleepRule.h"

namespace vigilo {

PassGate::PassGate(PassConditions conditions) : conditions_(std::move(conditions)) {
    if (!conditions_.clocks) conditions_.clocks = &ReadClockPair;
    last_ = conditions_.clocks();
    if (conditions_.sleep) wakes_ = conditions_.sleep->wakes();
}

PassGate::Look PassGate::Check(bool loopbackChecker) {
    const ClockPair now = conditions_.clocks();
    bool woke = SleptBetween(last_, now);
    const auto awake = now.monotonic - last_.monotonic;
    last_ = now;
    if (SleepState* sleep = conditions_.sleep.get()) {
        // Counted from the first look that finds the sleep told: the time
        // before it may be a long pass, most of it before the word came.
        const bool asleep = sleep->asleep();
        const bool sameSleep = asleep && sawAsleep_ && sleep->wakes() == wakes_;
        awakeWhileAsleep_ = sameSleep ? awakeWhileAsleep_ + awake : awake.zero();
        sawAsleep_ = asleep;
        // A wake-up seen on the clocks ends a sleep whose end was not told
        // (logind gone meanwhile); a later "back" then counts for nothing.
        // So does a sleep that never came.
        if (sleep->asleep() && (woke || awakeWhileAsleep_ >= kSleepNeverCame)) sleep->EndSleep();
        const uint64_t wakes = sleep->wakes();
        woke = woke || wakes != wakes_;
        wakes_ = wakes;
    }
    Look look;
    if (conditions_.sleep && conditions_.sleep->asleep())
        look.hold = Hold::Asleep;
    else if (!loopbackChecker && conditions_.network && !conditions_.network->Online())
        look.hold = Hold::Offline;
    // What came back in between (a wake-up, the network) makes the pass due;
    // a hold that goes on keeps it due for when it ends.
    look.due = look.open() && (woke || held_);
    held_ = !look.open();
    return look;
}

}  // namespace vigilo
