#include "app/DisplayPlatform.h"

#include <QtGlobal>

#include "platform/Warning.h"

namespace vigilo {

namespace {

// Whether ApplyDisplayPlatform set QT_QPA_PLATFORM.
bool platformSet = false;

// "wayland", "wayland-egl", "wayland:options", "wayland;xcb" (first tried first).
bool IsWayland(const QByteArray& platform) {
    return platform.startsWith("wayland");
}

}  // namespace

PlatformChoice ChooseDisplayPlatform(const DisplayEnvironment& environment) {
    PlatformChoice choice;
    const char* const reason =
        "notices cannot be placed at their slots on native Wayland: "
        "the compositor decides where they appear";
    if (!environment.qtQpaPlatform.isEmpty()) {
        // The user's choice stands; say what it costs.
        if (IsWayland(environment.qtQpaPlatform))
            choice.warning =
                QString::fromLatin1(reason) + QStringLiteral(" (QT_QPA_PLATFORM chose Wayland)");
        return choice;
    }
    if (!environment.display.isEmpty()) {
        choice.platform = "xcb";
        return choice;
    }
    if (!environment.waylandDisplay.isEmpty() || environment.sessionType == "wayland")
        choice.warning =
            QString::fromLatin1(reason) + QStringLiteral(" (no X server: DISPLAY is not set)");
    return choice;
}

NoticeStyleChoice ChooseNoticeStyle(NoticeStyle chosen, const DisplayEnvironment& environment) {
    // Another platform chosen by the user (offscreen, say) has no desktop to
    // hand notices to: the choice stands.
    const bool onWayland =
        environment.qtQpaPlatform.isEmpty()
            ? !environment.waylandDisplay.isEmpty() || environment.sessionType == "wayland"
            : IsWayland(environment.qtQpaPlatform);
    if (environment.display.isEmpty() && onWayland) return {NoticeStyle::Desktop, true};
    return {chosen, false};
}

DisplayEnvironment CurrentDisplayEnvironment() {
    return {qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"),
            qgetenv("XDG_SESSION_TYPE")};
}

void ApplyDisplayPlatform() {
    const DisplayEnvironment environment = CurrentDisplayEnvironment();
    const PlatformChoice choice = ChooseDisplayPlatform(environment);
    if (!choice.platform.isEmpty()) platformSet = qputenv("QT_QPA_PLATFORM", choice.platform);
    if (!choice.warning.isEmpty()) WriteWarning(choice.warning);
}

void ForgetDisplayPlatform() {
    if (platformSet) qunsetenv("QT_QPA_PLATFORM");
    platformSet = false;
}

}  // namespace vigilo
