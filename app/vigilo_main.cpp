// Start-up: the application object and the one-instance guard, then the
// program, made and started, and the event loop until "Выход".

#include <QCoreApplication>
#include <QMessageBox>
#include <exception>

#include "app/CommandLine.h"
#include "app/DataFileWarnings.h"
#include "app/DisplayPlatform.h"
#include "app/ListCommand.h"
#include "app/Program.h"
#include "app/QtTranslations.h"
#include "app/UserMessages.h"
#include "app/VigiloApplication.h"
#include "platform/DataFolder.h"
#include "platform/SessionBusAddress.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationSignals.h"
#include "platform/Warning.h"
#include "platform/desktop/DisplayReach.h"
#include "platform/desktop/TrayWatcherShape.h"

namespace {

int RunVigilo(vigilo::VigiloApplication& app, vigilo::SingleInstance& instance, bool hidden) {
    using namespace vigilo;
    Program::Environment environment;
    environment.hidden = hidden;
    // Tests shorten the wait for a late tray.
    bool given = false;
    const int trayWait = qEnvironmentVariableIntValue("VIGILO_TRAY_WAIT_MS", &given);
    if (given && trayWait >= 0) environment.trayWait = std::chrono::milliseconds(trayWait);
    // Tests widen the spacing between notices, to tell it from a stall.
    const int spacing = qEnvironmentVariableIntValue("VIGILO_NOTICE_SPACING_MS", &given);
    if (given && spacing > 0) environment.notices.spacing = std::chrono::milliseconds(spacing);
    // Tests lengthen the keyring's limit, to tell an abandoned wait from one
    // that ran out.
    const int keyringWait = qEnvironmentVariableIntValue("VIGILO_KEYRING_WAIT_MS", &given);
    if (given && keyringWait > 0)
        environment.window.keyringWait = std::chrono::milliseconds(keyringWait);
    environment.life.onClosed = [] { QCoreApplication::quit(); };
    // Watched before the tray is made: should Qt's tray still wait on the
    // session bus, a SIGTERM meanwhile ends the program through its closing
    // sequence.
    environment.life.earlySignals = std::make_shared<TerminationSignals>(nullptr);
    // So that Qt's tray never starts a tray watcher and waits for it.
    TellQtTheTrayWatcherShape();
    Program program(std::move(environment));
    if (!program.started()) return 0;
    // A call that came before the window existed needs nothing: it is shown below.
    QObject::connect(&instance, &SingleInstance::raiseRequested, &program.window,
                     &TmainWnd::BringForward);

    program.Start();
    app.exec();
    if (app.failure()) std::rethrow_exception(app.failure());
    return 0;
}

void ShowFailure(const std::exception_ptr& error) {
    vigilo::ShowMessageBox(QMessageBox::Critical, QCoreApplication::applicationName(),
                           vigilo::VigiloApplication::Describe(error));
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything else: --help, --version and a mistake end here, with
    // neither the display nor any file touched.
    const vigilo::CommandLine commandLine = vigilo::ReadCommandLine(argc, argv);
    if (const std::optional<int> status = vigilo::AnswerCommandLine(commandLine)) return *status;
    vigilo::UseNoSessionBusWithoutAddress();
    // The list commands need no display: Qt's core only, never a GUI platform.
    if (commandLine.action == vigilo::CommandLine::Action::ExportList)
        return vigilo::ExportListCommand(commandLine.listFile);
    if (commandLine.action == vigilo::CommandLine::Action::ImportList) {
        QCoreApplication core(argc, argv);
        return vigilo::ImportListCommand(commandLine.listFile);
    }
    const QString platformWarning = vigilo::ApplyDisplayPlatform();
    // Qt aborts where no platform can start; this says so in one line and
    // ends, before any file is touched.
    const QString unusable = vigilo::UnusableDisplay(argc, argv, [](const QByteArray& display) {
        return vigilo::XServerAnswers(display.toStdString());
    });
    if (!unusable.isEmpty()) {
        vigilo::WriteWarning(unusable);
        return 1;
    }
    if (!platformWarning.isEmpty()) vigilo::WriteWarning(platformWarning);
    vigilo::VigiloApplication app(argc, argv);
    vigilo::ForgetDisplayPlatform();
    // Without one for this locale, Qt's own texts stay English.
    vigilo::InstallQtTranslations(app);
    QCoreApplication::setApplicationName(QStringLiteral("Vigilo"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(vigilo::ProgramVersion()));
    // Hiding the last window into the tray must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);

    // One Vigilo per data folder: a second start hands over to the running one
    // and touches no file. Held until the closing sequence has saved the list.
    vigilo::SingleInstance instance(vigilo::DataFolder());
    // A hidden start (at login) leaves a Vigilo that runs here where it is.
    switch (instance.Claim(!commandLine.hidden)) {
        case vigilo::SingleInstance::Outcome::Primary:
            if (!instance.listening())
                vigilo::WriteWarning(QStringLiteral("later starts here cannot reach this one: ") +
                                     instance.error());
            if (!instance.warning().isEmpty()) vigilo::WriteWarning(instance.warning());
            break;
        case vigilo::SingleInstance::Outcome::HandedOver:
            return 0;
        case vigilo::SingleInstance::Outcome::NoAnswer:
            vigilo::WriteWarning(instance.error());
            return 1;
        case vigilo::SingleInstance::Outcome::Unavailable:
            vigilo::WriteWarning(QStringLiteral("running without the one-instance guard: ") +
                                 instance.error());
            break;
    }
    vigilo::WarnIfDataFolderShared(vigilo::DataFolder());
    try {
        return RunVigilo(app, instance, commandLine.hidden);
    } catch (...) {
        ShowFailure(std::current_exception());
    }
    return 0;
}
