#include "tests/support/AppHarness.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QDir>
#include <QTest>

#include "tests/support/QtApp.h"
#include "tests/support/RecordingBrowser.h"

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
    dialog_.reset();
    window_.reset();
    hints_.reset();
    relay_.reset();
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

void AppHarness::MakeWindow(TmainWnd::Environment environment) {
    relay_ = std::make_unique<NoticeHostRelay>();
    hints_ = std::make_unique<CHintManager>(*relay_, [] { return QRect(0, 0, 1024, 768); });
    environment.store = &store_;
    environment.onClosed = [this] {
        closed_ = true;
        ++closings_;
    };
    window_ = std::make_unique<TmainWnd>(*hints_, *relay_, std::move(environment));
    if (!window_->started()) return;
    dialog_ = std::make_unique<TPostIdWnd>(window_.get());
    window_->setPostIdWnd(dialog_.get());
    // As start-up does: the window shows when the event loop starts.
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
}

void AppHarness::CloseWindow() {
    window_->N1Click();
    // The closing sequence runs from the event loop, not inside the handler.
    ASSERT_TRUE(PumpUntil([this] { return closed_; }));
}

}  // namespace vigilo::test
