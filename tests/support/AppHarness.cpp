#include "tests/support/AppHarness.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include "tests/support/QtApp.h"
#include "tests/support/RecordingBrowser.h"
#include "tests/support/Widgets.h"

namespace vigilo::test {

void AppHarness::SetUpHarness(HarnessOptions options) {
    options_ = options;
    EnsureQtApp<QApplication>();
    QApplication::setQuitOnLastWindowClosed(false);

    dir_ = std::make_unique<TempDir>();
    browserDir_ = std::make_unique<TempDir>();
    formerDir_ = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir_->path())));

    if (options_.openerOnPath) {
        // The opener the program hands pages to is found on PATH: this one
        // records the address and starts no browser.
        WriteRecordingBrowser(browserDir_->file("xdg-open"), BrowserLog());
        const char* path = std::getenv("PATH");
        formerPath_ = path ? path : "";
        ::setenv("PATH", (browserDir_->path() + ":" + formerPath_).c_str(), 1);
    } else {
        const std::string script = browserDir_->file("browser.sh");
        WriteRecordingBrowser(script, BrowserLog());
        SendOpenedPagesTo(script);
    }
}

void AppHarness::TearDownHarness() {
    EndProgram();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QDir::setCurrent(formerDir_);
    if (options_.openerOnPath)
        ::setenv("PATH", formerPath_.c_str(), 1);
    else
        ::unsetenv("BROWSER");
}

std::string AppHarness::BrowserLog() const {
    return browserDir_->file(options_.openerOnPath ? "pages.log" : "calls.log");
}

void AppHarness::MakeWindow(Program::Environment environment) {
    if (!environment.window.store) environment.window.store = &store_;
    if (!preferredNoticeScreen_) environment.noticeScreen = [] { return QRect(0, 0, 1024, 768); };
    // The desktop of whoever runs the tests must not hold the notices.
    if (environment.desktop.bus == DesktopDoNotDisturb::Sources::Bus::Session)
        environment.desktop = {DesktopDoNotDisturb::Sources::Bus::None, {}, false};
    if (environment.notificationServer.bus == NotificationServer::Sources::Bus::Session)
        environment.notificationServer = {NotificationServer::Sources::Bus::None, {}};
    // Nor may its session decide where the notices show.
    if (!environment.display) environment.display = DisplayEnvironment{};
    // The start-at-login entry stays inside the test's folder.
    if (!environment.autostartPlaces)
        environment.autostartPlaces = AutostartPlaces{QByteArray::fromStdString(dir_->path()),
                                                      QByteArray::fromStdString(Path("config")),
                                                      QByteArray::fromStdString(Path("data"))};
    environment.life.onClosed = [this] {
        closed_ = true;
        ++closings_;
    };
    program_ = std::make_unique<Program>(std::move(environment));
    window_ = &program_->window;
    dialog_ = &program_->dialog;
    hints_ = &program_->hints;
    life_ = &program_->life;
    tray_ = &program_->tray;
    if (!program_->started()) return;
    // As start-up does: the window shows when the event loop starts, unless
    // the start is a hidden one.
    program_->Start();
    if (!window_->isHidden()) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
    }
}

void AppHarness::CloseWindow() {
    window_->N1Click();
    // The closing sequence runs from the event loop, not inside the handler.
    ASSERT_TRUE(PumpUntil([this] { return closed_; }));
}

void AppHarness::EndProgram() {
    window_ = nullptr;
    dialog_ = nullptr;
    hints_ = nullptr;
    life_ = nullptr;
    tray_ = nullptr;
    program_.reset();
}

QTreeWidget* AppHarness::ListView1() const {
    return Child<QTreeWidget>(*window_, "ListView1");
}

QLineEdit* AppHarness::Edit1() const {
    return Child<QLineEdit>(*window_, "Edit1");
}

}  // namespace vigilo::test
