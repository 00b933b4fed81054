/*
 * Decides whether a notice must wait: one source of quiet is enough.
 */
#include "notices/NoticeGate.h"

namespace vigilo {

// Strict, so quiet set to end at 500 is over at 500.
bool QuietTimeRuns(int64_t quietUntil, int64_t now) {
    return quietUntil > now;
}

bool HoldNotices(const NoticeGateInputs& in) {
    if (in.fullScreen && in.hideOverFullScreen) return true;
    if (!in.desktopAnswered) return true;
    if (in.notificationsInhibited || !in.bannersShown || in.xfceDoNotDisturb) return true;
    return QuietTimeRuns(in.quietUntil, in.now);
}

}  // namespace vigilo
