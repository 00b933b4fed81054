/*
 * Reduces each pass's failure count to at most one notice, with lostTold_ as the memory between
 * passes.
 */
#include "checking/OutageTelling.h"

namespace vigilo {

OutageNotice OutageTelling::AfterPass(const CheckerHealth& health, bool tell) {
    if (!tell) {
        lostTold_ = false;
        return OutageNotice::None;
    }
    // Counts 3, 4, 5 give Lost, None, None; telling switched on at 5 gives Lost then.
    if (health.failedPasses() >= kFailedPassesToTell && !lostTold_) {
        lostTold_ = true;
        return OutageNotice::Lost;
    }
    if (health.failedPasses() == 0 && lostTold_) {
        lostTold_ = false;
        return OutageNotice::Restored;
    }
    return OutageNotice::None;
}

}  // namespace vigilo
