#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QRect>

#include <QDateTime>

#include "app/DisplayPlatform.h"
#include "app/ProgramLife.h"
#include "app/QuietPreferences.h"
#include "app/StartAtLogin.h"
#include "app/TrayIcon.h"
#include "app/main.h"
#include "app/postid_unit.h"
#include "notices/DesktopNoticeDisplay.h"
#include "notices/NoticeQueue.h"
#include "notices/hint_manager_unit.h"
#include "platform/DesktopNetworkReach.h"
#include "platform/SleepState.h"
#include "platform/desktop/DoNotDisturb.h"
#include "platform/desktop/LogindSleep.h"
#include "platform/desktop/NoticeSound.h"
#include "platform/desktop/NotificationServer.h"

namespace vigilo {

// The whole program, wired: the tray icon, the main window, the cards and
// the notice queue with what decides whether notices wait (the preferences,
// the desktop's Do Not Disturb, a full-screen window), the topic-ID dialog
// and the program's life. Making it loads the data files and starts
// nothing; Start sets it going.
// It is the listener's notice sink: a pass's notices go from here into the
// queue (those of topics under "Без уведомлений" stop here), which opens them through a display:
// the desktop's notification centre when chosen (or when no cards can be placed), the cards
// otherwise and whenever no notification server takes a notice.
class Program : public NoticeSink {
public:
    // What the program always uses; tests may change it.
    struct Environment {
        // The window's keychain and its limit.
        TmainWnd::Environment window{};
        // The listener's pace, its restarts, the signals and the display
        // watched, and what follows the closing sequence. The sleep and the
        // network its conditions leave unset are the desktop's (below).
        ProgramLife::Environment life{};
        // Where logind's word of a sleep is listened for.
        LogindSleep::Sources logind{};
        // Whether the desktop has a tray now; unset: QSystemTrayIcon is asked.
        std::function<bool()> trayAvailable;
        // The notices' screen; unset: the primary screen's.
        std::function<QRect()> noticeScreen;
        // Started at login: only the tray icon shows, once a tray is there.
        bool hidden = false;
        // How long a hidden start looks for a tray before the window goes to
        // the taskbar instead.
        std::chrono::milliseconds trayWait = std::chrono::seconds(60);
        // The start-at-login entry's places; unset: from the environment.
        std::optional<AutostartPlaces> autostartPlaces;
        // The spacing between two notices and how often a hold is looked at.
        NoticeQueue::Timing notices{};
        // Where the desktop's Do Not Disturb is read.
        DesktopDoNotDisturb::Sources desktop{};
        // Where the desktop's notification server is looked for.
        NotificationServer::Sources notificationServer{};
        // The variables that tell whether cards can be placed; unset: the
        // process's.
        std::optional<DisplayEnvironment> display;
        // Whether the active window is full screen; unset: the X server is asked.
        std::function<bool()> fullScreen;
        // The local time now, for "Не беспокоить"; unset: the system's.
        std::function<QDateTime()> clock;
    };

    explicit Program(Environment environment);
    // Nothing more opens once the parts begin to go.
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // false: the settings could be neither read nor written; the program
    // ends at once, without starting.
    bool started() const { return window.started(); }
    // The listener, the exit requests, the tray icon and the window (or, for
    // a hidden start, the wait for a tray).
    void Start();

    // Whether a notice due now must wait: the notice gate on what the
    // preferences, the desktop and the X server say now.
    bool HoldNotices() const;

    // The listener's notices of a pass, into the queue, but for those of
    // muted topics; none once the display is gone.
    void TakeNotices(std::vector<Notice> notices) override;

    // Declared in the order they are made; they go in the reverse order.
    // The queue and what its gate reads outlive the program's life, whose
    // end still serves the listener's last calls.
    TrayIcon tray;
    TmainWnd window;
    // Before the cards: their slot grid asks which screen the preference names.
    QuietPreferences preferences;
    CHintManager hints;
    DesktopDoNotDisturb desktop;
    NoticeSound sound;
    NotificationServer notificationServer;
    DesktopNoticeDisplay desktopNotices;
    NoticeQueue notices;
    TPostIdWnd dialog;
    // What the listener learns of the machine's sleep and network.
    std::shared_ptr<SleepState> sleep;
    LogindSleep logind;
    std::shared_ptr<DesktopNetworkReach> network;
    ProgramLife life;
    StartAtLogin startAtLogin;

private:
    std::function<bool()> fullScreen_;
    bool hidden_;
    std::chrono::milliseconds trayWait_;
};

}  // namespace vigilo
