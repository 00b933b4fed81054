#pragma once

#include <cstdint>

namespace vigilo {

// What decides whether a notice may open now or must wait for the user.
struct NoticeGateInputs {
    // The active window covers the screen (a video, a presentation, a game).
    bool fullScreen = false;
    // "Не показывать поверх полноэкранных окон".
    bool hideOverFullScreen = true;
    // The desktop's Do Not Disturb: org.freedesktop.Notifications' Inhibited,
    // GNOME's show-banners switched off, Xfce's do-not-disturb; until the
    // desktop has answered at all, its quiet may hold.
    bool desktopAnswered = true;
    bool notificationsInhibited = false;
    bool bannersShown = true;
    bool xfceDoNotDisturb = false;
    // The user's own "Не беспокоить" ends then (seconds since the epoch; 0: off).
    int64_t quietUntil = 0;
    int64_t now = 0;
};

// True: the notice is held until none of the inputs asks for quiet any more.
bool HoldNotices(const NoticeGateInputs& inputs);

// Whether the user's own "Не беспокоить" holds at `now`.
bool QuietTimeRuns(int64_t quietUntil, int64_t now);

}  // namespace vigilo
