#include "app/Program.h"

#include <QCoreApplication>
#include <QFile>
#include <QMenu>

namespace vigilo {

Program::Program(Environment environment)
    : tray(std::move(environment.trayAvailable)),
      window(tray, TmainWnd::Environment{environment.store}),
      hints(window, environment.noticeScreen ? std::move(environment.noticeScreen)
                                             : &CHintManager::PrimaryScreenGeometry),
      dialog(&window),
      life(window, window.watch(), window,
           ProgramLife::Environment{environment.timing, environment.restartDelay,
                                    environment.watchSignals, environment.watchDisplay,
                                    std::move(environment.onClosed)}),
      startAtLogin(
          tray.startAtLoginItem(),
          AutostartEntry(QFile::encodeName(QCoreApplication::applicationFilePath()),
                         QByteArrayLiteral("."),
                         environment.autostartPlaces.value_or(AutostartPlaces::FromEnvironment()))),
      hidden_(environment.hidden),
      trayWait_(environment.trayWait) {
    window.setNoticeManager(&hints);
    window.setPostIdWnd(&dialog);
    window.setProgramLife(&life);
    QObject::connect(&tray, &TrayIcon::activated, &window, &TmainWnd::BringForward);
    QObject::connect(&tray, &TrayIcon::exitRequested, &life, &ProgramLife::RequestExit);
    QObject::connect(&tray, &TrayIcon::markAllSeenRequested, &window,
                     &TmainWnd::MarkEverythingSeen);
    // The entry's state is the file's: read it whenever a menu holding the item opens.
    for (QMenu* menu : {&tray.menu(), &window.commandsMenu()})
        QObject::connect(menu, &QMenu::aboutToShow, &startAtLogin, &StartAtLogin::Refresh);
    // No tray came for a hidden start: the window waits in the taskbar.
    QObject::connect(&tray, &TrayIcon::noTrayCame, &window, &QWidget::showMinimized);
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
