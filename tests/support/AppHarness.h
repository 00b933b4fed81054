#pragma once

#include <QString>
#include <memory>
#include <string>

#include "app/Program.h"
#include "tests/support/MemoryCredentialStore.h"
#include "tests/support/TempDir.h"

class QLineEdit;
class QTreeWidget;

namespace vigilo::test {

// The program in this process, wired as start-up wires it: a temporary
// working directory, a recording browser, and the program (tray icon, main
// window, notice manager, topic-ID dialog and the program's life) on the
// platform the test runs on. A test fixture derives from it next to
// ::testing::Test and calls SetUpHarness and TearDownHarness from its own
// SetUp and TearDown.
class AppHarness {
protected:
    struct HarnessOptions {
        // The recording browser stands in for xdg-open, first on PATH;
        // otherwise it is BROWSER, to which xdg-open with no desktop and no
        // display hands the address.
        bool openerOnPath = false;
    };
    void SetUpHarness(HarnessOptions options);
    void SetUpHarness() { SetUpHarness(HarnessOptions{}); }
    // Ends the program, leaves the working directory and restores the environment.
    void TearDownHarness();

    // Makes the program and starts it as start-up does, the window shown.
    // The harness gives it its store (unless the caller has one), its notice
    // screen (1024 x 768), places for the start-at-login entry inside the
    // working directory (unless the caller has some), no desktop to ask
    // for Do Not Disturb (unless the caller names a bus) and
    // learns of the closing sequence's end; the rest of `environment` is the
    // caller's. A program whose window did not start is not started.
    void MakeWindow(Program::Environment environment);
    // The closing sequence, as "Выход" runs it.
    void CloseWindow();
    // The program goes without "Выход", as when an error ends the event loop.
    void EndProgram();

    // The main window's components.
    QTreeWidget* ListView1() const;
    QLineEdit* Edit1() const;

    // A file in the working directory.
    std::string Path(const std::string& name) const { return dir_->file(name); }
    // The file the recording browser writes the addresses to, one a line.
    std::string BrowserLog() const;

    std::unique_ptr<TempDir> dir_;
    std::unique_ptr<TempDir> browserDir_;
    NoCredentialStore store_;  // no test of the whole window sets a proxy user
    std::unique_ptr<Program> program_;
    // The parts of program_, null without one.
    TmainWnd* window_ = nullptr;
    TPostIdWnd* dialog_ = nullptr;
    CHintManager* hints_ = nullptr;
    ProgramLife* life_ = nullptr;
    TrayIcon* tray_ = nullptr;
    bool closed_ = false;
    int closings_ = 0;  // closing sequences run
    // Set before MakeWindow: the notices' screen is the one vigilo.ini's
    // preference chooses among the platform's screens, not the fixed one.
    bool preferredNoticeScreen_ = false;

private:
    HarnessOptions options_;
    QString formerDir_;
    std::string formerPath_;
};

}  // namespace vigilo::test
