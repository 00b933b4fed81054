#pragma once

#include <functional>

#include <QByteArray>
#include <QString>

#include "watch/PreferencesFile.h"

namespace vigilo {

// The session's variables that decide which Qt platform the program runs on.
// An empty value counts as unset, as it does for Qt.
struct DisplayEnvironment {
    QByteArray qtQpaPlatform;   // QT_QPA_PLATFORM
    QByteArray display;         // DISPLAY
    QByteArray waylandDisplay;  // WAYLAND_DISPLAY
    QByteArray sessionType;     // XDG_SESSION_TYPE
};

struct PlatformChoice {
    // The platform to set before the application object exists; empty leaves
    // the choice to Qt (or to the user, who set QT_QPA_PLATFORM).
    QByteArray platform;
    // Why notices cannot be placed at their slots; empty when they can.
    QString warning;
};

// On native Wayland a window cannot be put at a chosen position, so notices
// run on X11 (XWayland) whenever there is an X server, unless the user chose.
PlatformChoice ChooseDisplayPlatform(const DisplayEnvironment& environment);

// Where notices show. Cards need an X server to be placed at their slots:
// on Wayland without one (no XWayland) the desktop's notification centre
// shows them whatever was chosen, and `forced` says so.
struct NoticeStyleChoice {
    NoticeStyle style = NoticeStyle::Card;
    bool forced = false;
    bool operator==(const NoticeStyleChoice&) const = default;
};
NoticeStyleChoice ChooseNoticeStyle(NoticeStyle chosen, const DisplayEnvironment& environment);

// The process's variables as they are now.
DisplayEnvironment CurrentDisplayEnvironment();

// Reads the process environment and sets QT_QPA_PLATFORM as chosen; gives
// the warning for stderr, if any (written once a display is known to be
// usable). Call before the QApplication exists.
QString ApplyDisplayPlatform();
// Takes back what ApplyDisplayPlatform set, once the QApplication exists, so
// that programs started later (the browser) make their own choice.
void ForgetDisplayPlatform();

// Why no Qt platform can start on this display, as one line; empty when one
// may. Qt aborts the process when none can, so this is asked before the
// QApplication exists, after ApplyDisplayPlatform. `argv` may hold Qt's
// -platform, -display and -platformpluginpath; `xServerAnswers` tells
// whether an X server takes a connection at a DISPLAY value.
QString UnusableDisplay(int argc, char** argv,
                        const std::function<bool(const QByteArray&)>& xServerAnswers);

}  // namespace vigilo
