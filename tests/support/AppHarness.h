#pragma once

#include <QString>
#include <memory>
#include <string>

#include "app/NoticeHostRelay.h"
#include "app/main.h"
#include "app/postid_unit.h"
#include "notices/hint_manager_unit.h"
#include "tests/support/MemoryCredentialStore.h"
#include "tests/support/TempDir.h"

namespace vigilo::test {

// The program in this process, wired as start-up wires it: a temporary
// working directory, a recording browser, the notice manager, and the main
// window with its topic-ID dialog on the platform the test runs on. A test
// fixture derives from it next to ::testing::Test and calls SetUpHarness and
// TearDownHarness from its own SetUp and TearDown.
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
    // Ends the window, its dialog and the notice manager, leaves the working
    // directory and restores the environment.
    void TearDownHarness();

    // Makes the notice manager, the window and its dialog; shows the window
    // as the event loop's start does. The harness gives the window its store
    // and learns of the closing sequence's end; the rest of `environment` is
    // the caller's. A window that did not start gets no dialog and no show.
    void MakeWindow(TmainWnd::Environment environment);
    // The closing sequence, as "Выход" runs it.
    void CloseWindow();

    // A file in the working directory.
    std::string Path(const std::string& name) const { return dir_->file(name); }
    // The file the recording browser writes the addresses to, one a line.
    std::string BrowserLog() const;

    std::unique_ptr<TempDir> dir_;
    std::unique_ptr<TempDir> browserDir_;
    NoCredentialStore store_;  // no test of the whole window sets a proxy user
    std::unique_ptr<NoticeHostRelay> relay_;
    std::unique_ptr<CHintManager> hints_;
    std::unique_ptr<TmainWnd> window_;
    std::unique_ptr<TPostIdWnd> dialog_;
    bool closed_ = false;
    int closings_ = 0;  // closing sequences run

private:
    HarnessOptions options_;
    QString formerDir_;
    std::string formerPath_;
};

}  // namespace vigilo::test
