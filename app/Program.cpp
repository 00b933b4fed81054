#include "app/Program.h"

#include <QCoreApplication>
#include <QFile>
#include <QMenu>
#include <mutex>
#include <set>

#include "notices/NoticeGate.h"
#include "platform/DataFolder.h"
#include "platform/Warning.h"
#include "platform/desktop/FullScreen.h"

namespace vigilo {

namespace {

// The listener's conditions: what the environment gave, the desktop's for the rest.
ProgramLife::Environment WithDesktop(ProgramLife::Environment life,
                                     const std::shared_ptr<SleepState>& sleep,
                                     const std::shared_ptr<DesktopNetworkReach>& network) {
    if (!life.conditions.sleep) life.conditions.sleep = sleep;
    if (!life.conditions.network) life.conditions.network = network;
    return life;
}

}  // namespace

Program::Program(Environment environment)
    : tray(std::move(environment.trayAvailable)),
      window(tray, environment.window),
      preferences(tray, DataFolder(), std::move(environment.clock)),
      hints(window, environment.noticeScreen ? std::move(environment.noticeScreen)
                                             : std::function<QRect()>([this] {
                                                   return CHintManager::ChosenScreenGeometry(
                                                       preferences.values().screen);
                                               })),
      desktop(environment.desktop),
      notificationServer(environment.notificationServer),
      desktopNotices(window, notificationServer, hints),
      notices(
          desktopNotices, [this] { return HoldNotices(); }, environment.notices),
      dialog(&window),
      sleep(environment.life.conditions.sleep ? environment.life.conditions.sleep
                                              : std::make_shared<SleepState>()),
      logind(sleep, environment.logind),
      network(std::make_shared<DesktopNetworkReach>()),
      life(window, window.watch(), window, *this,
           WithDesktop(std::move(environment.life), sleep, network)),
      startAtLogin(
          tray.startAtLoginItem(),
          AutostartEntry(QFile::encodeName(QCoreApplication::applicationFilePath()), DataFolder(),
                         environment.autostartPlaces.value_or(AutostartPlaces::FromEnvironment()))),
      fullScreen_(environment.fullScreen ? std::move(environment.fullScreen)
                                         : &ActiveWindowIsFullScreen),
      hidden_(environment.hidden),
      trayWait_(environment.trayWait) {
    window.setPostIdWnd(&dialog);
    window.setProgramLife(&life);
    window.setPreferences(&preferences);
    // Notices of a topic muted meanwhile never open, held ones included.
    QObject::connect(&window, &TmainWnd::topicMuted, &notices,
                     [this](PostRef topic) { notices.Withdraw(topic.serial); });
    QObject::connect(&tray, &TrayIcon::activated, &window, &TmainWnd::BringForward);
    QObject::connect(&tray, &TrayIcon::exitRequested, &life, &ProgramLife::RequestExit);
    QObject::connect(&tray, &TrayIcon::markAllSeenRequested, &window,
                     &TmainWnd::MarkEverythingSeen);
    // The entry's state is the file's: read it whenever a menu holding the item opens.
    for (QMenu* menu : {&tray.menu(), &window.commandsMenu()})
        QObject::connect(menu, &QMenu::aboutToShow, &startAtLogin, &StartAtLogin::Refresh);
    // No tray came for a hidden start: the window waits in the taskbar.
    QObject::connect(&tray, &TrayIcon::noTrayCame, &window, &QWidget::showMinimized);

    // The listener reads the preference at each pass's end.
    const auto passTellOutage = [this] {
        WatchState& state = window.watch();
        std::lock_guard lock(state.watchLock);
        state.tellOutage = preferences.values().tellOutage;
    };
    passTellOutage();
    QObject::connect(&preferences, &QuietPreferences::changed, &window, passTellOutage);

    // A hold may end as soon as what asked for it changes, not only at the next look.
    QObject::connect(&preferences, &QuietPreferences::changed, &notices, &NoticeQueue::Reconsider);
    QObject::connect(&desktop, &DesktopDoNotDisturb::changed, &notices, &NoticeQueue::Reconsider);
    QObject::connect(&life, &ProgramLife::exitAsked, &notices, &NoticeQueue::Drop);
    // Where notices show follows the preference, unless no cards can be placed.
    const NoticeStyleChoice style = ChooseNoticeStyle(
        preferences.values().style, environment.display.value_or(CurrentDisplayEnvironment()));
    if (style.forced) {
        WriteWarning(
            "no X server: notices go to the desktop's notification centre whatever vigilo.ini "
            "says");
        preferences.ForceDesktopNotices();
    }
    desktopNotices.setUseServer(preferences.desktopNotices());
    QObject::connect(&preferences, &QuietPreferences::changed, &desktopNotices,
                     [this] { desktopNotices.setUseServer(preferences.desktopNotices()); });
    // A topic seen in the window takes its notice off the desktop.
    QObject::connect(&window, &TmainWnd::topicsSeen, &desktopNotices,
                     &DesktopNoticeDisplay::Withdraw);
    // One sound for a burst of notices, not one for each.
    notices.setOnBurst([this] {
        // Without a sound server there is simply no sound: nothing else
        // depends on it, and the user chose it as a nicety.
        if (preferences.values().sound) sound.Play();
    });
}

Program::~Program() {
    notices.Drop();
}

bool Program::HoldNotices() const {
    // The display is gone: no notice may open any more.
    if (window.widgetsLeftAlone()) return true;
    const Preferences& chosen = preferences.values();
    const DesktopDoNotDisturb::State desktopState = desktop.state();
    NoticeGateInputs inputs;
    inputs.hideOverFullScreen = chosen.hideOverFullScreen;
    // The X server is asked only when the answer matters.
    inputs.fullScreen = chosen.hideOverFullScreen && fullScreen_();
    // Its first answers take a moment; notices found before wait for them.
    inputs.desktopAnswered = desktop.settled();
    inputs.notificationsInhibited = desktopState.notificationsInhibited;
    inputs.bannersShown = desktopState.bannersShown;
    inputs.xfceDoNotDisturb = desktopState.xfceDoNotDisturb;
    inputs.quietUntil = chosen.quietUntil;
    inputs.now = preferences.now().toSecsSinceEpoch();
    return vigilo::HoldNotices(inputs);
}

void Program::TakeNotices(std::vector<Notice> pass) {
    if (window.widgetsLeftAlone()) return;
    // A muted topic's change is in its row, the tray and posts.dat already;
    // only its notice (and so its sound and its place in a summary) goes.
    if (!preferences.values().muted.empty()) {
        std::set<uint64_t> muted;
        {
            std::lock_guard lock(window.watch().watchLock);
            for (const auto& post : window.watch().posts)
                if (preferences.muted({post->id, post->forum})) muted.insert(post->serial);
        }
        std::erase_if(pass, [&muted](const Notice& notice) {
            return notice.post.serial != 0 && muted.count(notice.post.serial) > 0;
        });
    }
    notices.Add(std::move(pass));
}

void Program::Start() {
    if (!started()) return;
    life.Start();
    // The add command's requests block the window: a termination signal
    // must still reach the program while they wait.
    window.checkerClient().setWakeDescriptor(life.signalDescriptor(),
                                             [this] { life.TakeSignals(); });
    tray.Show();
    if (!hidden_)
        window.show();
    else
        tray.WaitForTray(trayWait_);
}

}  // namespace vigilo
