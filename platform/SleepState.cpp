#include "platform/SleepState.h"

namespace vigilo {

void SleepState::BeginSleep() {
    std::lock_guard lock(change_);
    asleep_.store(true);
    interrupt_->Raise();
}

void SleepState::EndSleep() {
    // Whole, or a sleep told meanwhile could end "awake" with the interrupt raised.
    std::lock_guard lock(change_);
    interrupt_->Lower();
    // Told twice (by logind and by a poller's clocks), one wake-up counts once.
    bool asleep = true;
    if (asleep_.compare_exchange_strong(asleep, false)) wakes_.fetch_add(1);
}

}  // namespace vigilo
