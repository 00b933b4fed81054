#pragma once

#include "watch/Notice.h"

namespace vigilo {

// A way of showing notices on the desktop. The notice queue decides when a
// notice opens; a display only shows it. User-interface thread only.
class NoticeDisplay {
public:
    // Shows one notice now. The held summary (ekHeldSummary) goes where the
    // first of the notices it stands for would have gone.
    virtual void Open(Notice notice) = 0;
    // How many notices released at once still open one by one: more are
    // better told by one summary.
    virtual int ReleaseLimit() const = 0;

protected:
    ~NoticeDisplay() = default;
};

}  // namespace vigilo
