// Start-up: the application object, the notice manager, the main window and
// the topic-ID dialog, then the event loop until "Выход".

#include <QDir>
#include <QMessageBox>
#include <cstdio>
#include <exception>
#include <optional>

#include "app/DataFileWarnings.h"
#include "app/DisplayLoss.h"
#include "app/DisplayPlatform.h"
#include "app/NoticeHostRelay.h"
#include "app/QtTranslations.h"
#include "app/UserMessages.h"
#include "app/VigiloApplication.h"
#include "app/main.h"
#include "app/postid_unit.h"
#include "notices/hint_manager_unit.h"
#include "platform/SingleInstance.h"

namespace {

int RunVigilo(vigilo::VigiloApplication& app, vigilo::SingleInstance& instance) {
    using namespace vigilo;
    // The notices ask the main window for what they need; it serves them
    // from its creation on.
    NoticeHostRelay noticeHost;
    CHintManager hintManager(noticeHost, &CHintManager::PrimaryScreenGeometry);

    TmainWnd::Environment environment;
    environment.onClosed = [] { QCoreApplication::quit(); };
    TmainWnd mainWnd(hintManager, noticeHost, std::move(environment));
    if (!mainWnd.started()) return 0;
    // A call that came before the window existed needs nothing: it is shown below.
    QObject::connect(&instance, &SingleInstance::raiseRequested, &mainWnd, &TmainWnd::BringForward);

    TPostIdWnd postIdWnd(&mainWnd);
    mainWnd.setPostIdWnd(&postIdWnd);
    // A lost display ends the program as "Выход" would, without the display.
    DisplayLossGuard displayLoss([&mainWnd] { mainWnd.CloseWithoutDisplay(); });

    mainWnd.show();
    app.exec();
    if (app.failure()) std::rethrow_exception(app.failure());
    return 0;
}

void Warn(const QString& text) {
    std::fprintf(stderr, "vigilo: %s\n", text.toLocal8Bit().constData());
}

void ShowFailure(const std::exception_ptr& error) {
    vigilo::ShowMessageBox(QMessageBox::Critical, QCoreApplication::applicationName(),
                           vigilo::VigiloApplication::Describe(error));
}

}  // namespace

int main(int argc, char** argv) {
    vigilo::ApplyDisplayPlatform();
    vigilo::VigiloApplication app(argc, argv);
    vigilo::ForgetDisplayPlatform();
    // Without one for this locale, Qt's own texts stay English.
    vigilo::InstallQtTranslations(app);
    QCoreApplication::setApplicationName(QStringLiteral("Vigilo"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.41"));
    // Hiding the last window into the tray must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);

    // One Vigilo per data folder: a second start hands over to the running one
    // and touches no file. Held until the closing sequence has saved the list.
    vigilo::SingleInstance instance(QByteArrayLiteral("."));
    switch (instance.Claim()) {
        case vigilo::SingleInstance::Outcome::Primary:
            if (!instance.listening())
                Warn(QStringLiteral("later starts here cannot reach this one: ") +
                     instance.error());
            if (!instance.warning().isEmpty()) Warn(instance.warning());
            break;
        case vigilo::SingleInstance::Outcome::HandedOver:
            return 0;
        case vigilo::SingleInstance::Outcome::NoAnswer:
            Warn(instance.error());
            return 1;
        case vigilo::SingleInstance::Outcome::Unavailable:
            Warn(QStringLiteral("running without the one-instance guard: ") + instance.error());
            break;
    }
    vigilo::WarnIfDataFolderShared(".");
    try {
        return RunVigilo(app, instance);
    } catch (...) {
        ShowFailure(std::current_exception());
    }
    return 0;
}
