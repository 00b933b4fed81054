#include "app/Program.h"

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
                                    std::move(environment.onClosed)}) {
    window.setNoticeManager(&hints);
    window.setPostIdWnd(&dialog);
    window.setProgramLife(&life);
    QObject::connect(&tray, &TrayIcon::activated, &window, &TmainWnd::BringForward);
    QObject::connect(&tray, &TrayIcon::exitRequested, &life, &ProgramLife::RequestExit);
}

void Program::Start() {
    if (!started()) return;
    life.Start();
    // The add command's requests block the window: a termination signal
    // must still reach the program while they wait.
    window.checkerClient().setWakeDescriptor(life.signalDescriptor(),
                                             [this] { life.TakeSignals(); });
    tray.Show();
    window.show();
}

}  // namespace vigilo
