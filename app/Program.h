#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QRect>

#include "app/ProgramLife.h"
#include "app/StartAtLogin.h"
#include "app/TrayIcon.h"
#include "app/main.h"
#include "app/postid_unit.h"
#include "notices/hint_manager_unit.h"

namespace vigilo {

// The whole program, wired: the tray icon, the main window, the notice
// manager, the topic-ID dialog and the program's life. Making it loads the
// data files and starts nothing; Start sets it going.
class Program {
public:
    // What the program always uses; tests may change it.
    struct Environment {
        ListenerTiming timing{};
        std::chrono::milliseconds restartDelay = ListenerControl::kRestartDelay;
        CredentialStore* store = nullptr;  // null: the desktop's keychain
        bool watchSignals = true;          // SIGTERM, SIGINT and SIGHUP end the program
        bool watchDisplay = true;          // the display's loss and exit() end it too
        // Whether the desktop has a tray now; unset: QSystemTrayIcon is asked.
        std::function<bool()> trayAvailable;
        // The notices' screen; unset: the primary screen's.
        std::function<QRect()> noticeScreen;
        std::function<void()> onClosed;  // after the closing sequence: end the program
        // Started at login: only the tray icon shows, once a tray is there.
        bool hidden = false;
        // How long a hidden start looks for a tray before the window goes to
        // the taskbar instead.
        std::chrono::milliseconds trayWait = std::chrono::seconds(60);
        // The start-at-login entry's places; unset: from the environment.
        std::optional<AutostartPlaces> autostartPlaces;
    };

    explicit Program(Environment environment);

    // false: the settings could be neither read nor written; the program
    // ends at once, without starting.
    bool started() const { return window.started(); }
    // The listener, the exit requests, the tray icon and the window (or, for
    // a hidden start, the wait for a tray).
    void Start();

    // Declared in the order they are made; they go in the reverse order.
    TrayIcon tray;
    TmainWnd window;
    CHintManager hints;
    TPostIdWnd dialog;
    ProgramLife life;
    StartAtLogin startAtLogin;

private:
    bool hidden_;
    std::chrono::milliseconds trayWait_;
};

}  // namespace vigilo
