#pragma once

#include "checking/CheckerHealth.h"

namespace vigilo {

// Which notice an outage of the checker gives after a pass.
enum class OutageNotice { None, Lost, Restored };

// Tells the user of an outage once: one notice after kFailedPassesToTell
// failed passes in a row, and one when a pass answers again after it. With
// the preference off, nothing; turned off mid-outage, no "restored" follows.
class OutageTelling {
public:
    static constexpr int kFailedPassesToTell = 3;

    OutageNotice AfterPass(const CheckerHealth& health, bool tell);
    bool lostTold() const { return lostTold_; }

private:
    bool lostTold_ = false;
};

}  // namespace vigilo
