/*
 * Picks the Qt platform and the way notices are shown from the session's variables, and checks
 * beforehand whether a platform can start. The two Choose functions depend on their arguments
 * alone; ApplyDisplayPlatform feeds one of them the real environment and writes the result back to
 * it. UnusableDisplay reads QT_QPA_PLATFORM again, so it has to come after that write to judge the
 * platform Qt will get. platformSet links the write to ForgetDisplayPlatform, which undoes it once
 * the QApplication has read the variable.
 */
#include "app/DisplayPlatform.h"

#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QtGlobal>

namespace vigilo {

namespace {

// Whether ApplyDisplayPlatform set QT_QPA_PLATFORM.
bool platformSet = false;

// "wayland", "wayland-egl", "wayland:options", "wayland;xcb" (first tried first).
bool IsWayland(const QByteArray& platform) {
    // Only the start of the list counts: "wayland;xcb" is Wayland here, "xcb;wayland" is not.
    return platform.startsWith("wayland");
}

}  // namespace

PlatformChoice ChooseDisplayPlatform(const DisplayEnvironment& environment) {
    PlatformChoice choice;
    const char* const reason =
        "notices cannot be placed at their slots on native Wayland: "
        "the compositor decides where they appear";
    // platform stays empty on this path, so ApplyDisplayPlatform leaves the user's value alone and
    // ForgetDisplayPlatform has nothing to take back.
    if (!environment.qtQpaPlatform.isEmpty()) {
        // The user's choice stands; say what it costs.
        if (IsWayland(environment.qtQpaPlatform))
            choice.warning =
                QString::fromLatin1(reason) + QStringLiteral(" (QT_QPA_PLATFORM chose Wayland)");
        return choice;
    }
    // Tested before the Wayland variables: with DISPLAY ":0" and WAYLAND_DISPLAY "wayland-0" both
    // set, the choice is xcb without a warning.
    if (!environment.display.isEmpty()) {
        choice.platform = "xcb";
        return choice;
    }
    // Either variable is enough as a sign of Wayland. With neither, platform and warning both stay
    // empty, and UnusableDisplay finds out whether anything can start.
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
    // With DISPLAY empty and WAYLAND_DISPLAY "wayland-0", Card becomes Desktop. forced is true
    // here even when Desktop was chosen anyway.
    if (environment.display.isEmpty() && onWayland) return {NoticeStyle::Desktop, true};
    return {chosen, false};
}

DisplayEnvironment CurrentDisplayEnvironment() {
    return {qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"),
            qgetenv("XDG_SESSION_TYPE")};
}

QString ApplyDisplayPlatform() {
    const DisplayEnvironment environment = CurrentDisplayEnvironment();
    const PlatformChoice choice = ChooseDisplayPlatform(environment);
    // platformSet stays false when nothing was chosen or the variable could not be written.
    if (!choice.platform.isEmpty()) platformSet = qputenv("QT_QPA_PLATFORM", choice.platform);
    return choice.warning;
}

namespace {

// Qt's own option `name` ("-platform" or "--platform") and its value.
QByteArray QtOption(int argc, char** argv, const char* name) {
    const QByteArray single = QByteArray("-") + name;
    const QByteArray dashed = QByteArray("--") + name;
    // The loop ends one short of argc, so argv[i + 1] is a real argument; an option that comes
    // last has no value and counts as not given. The first match wins.
    for (int i = 1; i + 1 < argc; ++i)
        if (single == argv[i] || dashed == argv[i]) return argv[i + 1];
    return {};
}

// Whether Qt would find the platform plugin `name` (libq<name>.so).
bool PluginThere(const QByteArray& name, const QByteArray& pluginPath) {
    QStringList dirs;
    if (!pluginPath.isEmpty()) dirs << QString::fromLocal8Bit(pluginPath);
    const QByteArray platformPath = qgetenv("QT_QPA_PLATFORM_PLUGIN_PATH");
    if (!platformPath.isEmpty()) dirs << QString::fromLocal8Bit(platformPath);
    // QT_PLUGIN_PATH lists plugin roots, so each entry needs "/platforms" added; the two paths
    // above name the platforms folder itself.
    for (const QString& dir : QString::fromLocal8Bit(qgetenv("QT_PLUGIN_PATH"))
                                  .split(QLatin1Char(':'), Qt::SkipEmptyParts))
        dirs << dir + QStringLiteral("/platforms");
    dirs << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
    const QString file =
        QStringLiteral("libq") + QString::fromLocal8Bit(name) + QStringLiteral(".so");
    for (const QString& dir : dirs)
        if (QFileInfo::exists(QDir(dir).filePath(file))) return true;
    return false;
}

}  // namespace

QString UnusableDisplay(int argc, char** argv,
                        const std::function<bool(const QByteArray&)>& xServerAnswers) {
    QByteArray platforms = QtOption(argc, argv, "platform");
    // The command line goes before the variable, and the variable before the default.
    if (platforms.isEmpty()) platforms = qgetenv("QT_QPA_PLATFORM");
    // Qt's default on Linux.
    if (platforms.isEmpty()) platforms = "xcb";
    QStringList reasons;
    // "wayland;xcb": the first that starts is taken.
    for (const QByteArray& entry : platforms.split(';')) {
        // Options after a colon are cut off, so "wayland:options" is checked as "wayland". An
        // empty entry gives an empty name and ends up as an unknown platform below.
        const QByteArray name = entry.split(':').value(0).trimmed();
        if (name == "xcb") {
            QByteArray display = QtOption(argc, argv, "display");
            if (display.isEmpty()) display = qgetenv("DISPLAY");
            if (display.isEmpty()) {
                reasons << QStringLiteral("DISPLAY is not set");
                continue;
            }
            // One usable entry settles the matter, and the reasons gathered for earlier ones are
            // dropped. They are shown only when every entry failed: "xcb;foo" without DISPLAY and
            // without such a plugin gives "cannot open a display: DISPLAY is not set; no Qt
            // platform "foo"".
            if (xServerAnswers(display)) return {};
            reasons << QStringLiteral("no X server answers at DISPLAY=") +
                           QString::fromLocal8Bit(display);
        } else if (name.startsWith("wayland")) {
            QByteArray socket = qgetenv("WAYLAND_DISPLAY");
            if (socket.isEmpty()) socket = "wayland-0";
            // An absolute WAYLAND_DISPLAY is the socket's path; any other value is a name inside
            // XDG_RUNTIME_DIR. Only the path's existence is checked, no connection is made.
            const QString path = socket.startsWith('/')
                                     ? QString::fromLocal8Bit(socket)
                                     : QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")) +
                                           QLatin1Char('/') + QString::fromLocal8Bit(socket);
            if (QFileInfo(path).exists()) return {};
            reasons << QStringLiteral("no Wayland compositor at ") + path;
        } else if (PluginThere(name, QtOption(argc, argv, "platformpluginpath"))) {
            // Offscreen, VNC and the like: Qt knows better.
            return {};
        } else {
            reasons << QStringLiteral("no Qt platform \"") + QString::fromLocal8Bit(name) +
                           QLatin1Char('"');
        }
    }
    return QStringLiteral("cannot open a display: ") + reasons.join(QStringLiteral("; "));
}

void ForgetDisplayPlatform() {
    // ApplyDisplayPlatform writes only when the variable was empty, so removing it loses no value
    // of the user's. Clearing the flag makes a second call do nothing.
    if (platformSet) qunsetenv("QT_QPA_PLATFORM");
    platformSet = false;
}

}  // namespace vigilo
