// Start-up: the application object, the notice manager, the main window and
// the topic-ID dialog, then the event loop until "Выход".

#include <QMessageBox>
#include <exception>
#include <optional>

#include "NoticeHostRelay.h"
#include "UserMessages.h"
#include "VigiloApplication.h"
#include "hint_manager_unit.h"
#include "main.h"
#include "postid_unit.h"

namespace {

int RunVigilo(vigilo::VigiloApplication& app) {
    using namespace vigilo;
    // The notices ask the main window for what they need; it serves them
    // from its creation on.
    NoticeHostRelay noticeHost;
    CHintManager hintManager(noticeHost, &CHintManager::PrimaryScreenSize);

    TmainWnd::Environment environment;
    environment.onClosed = [] { QCoreApplication::quit(); };
    TmainWnd mainWnd(hintManager, noticeHost, std::move(environment));
    if (!mainWnd.started()) return 0;

    TPostIdWnd postIdWnd(&mainWnd);
    mainWnd.setPostIdWnd(&postIdWnd);

    mainWnd.show();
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
    vigilo::VigiloApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Vigilo"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.41"));
    // Hiding the last window into the tray must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);
    try {
        return RunVigilo(app);
    } catch (...) {
        ShowFailure(std::current_exception());
    }
    return 0;
}
