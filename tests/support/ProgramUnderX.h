#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/XServer.h"

namespace vigilo::test {

// How a program is started under the test X server, as a user starts it.
struct UnderX {
    std::vector<std::string> argv;
    std::string runtimeDir;  // XDG_RUNTIME_DIR; made private to the user (0700)
    std::string directory;   // working directory: the data folder
    std::string outputFile;  // stdout and stderr; empty: /dev/null
    // XDG_CONFIG_HOME and XDG_DATA_HOME inside runtimeDir, so that nothing
    // of the user's desktop settings is read.
    bool ownHomes = false;
    std::string browser;  // BROWSER, when not empty
    // Further changes, applied last; an empty value removes the name.
    std::map<std::string, std::string> environment;
};

// `binary` started in the data folder `data` with its runtime folder, its own
// desktop homes and its log (vigilo.log) in `runtime`, as most tests start it.
UnderX ProgramIn(const std::string& binary, const TempDir& runtime, const TempDir& data);

// The environment `how` asks for under `x`: its display, the X11 platform,
// the runtime folder, no session bus (no proxy user is set, so no secret is
// asked for) and a generic desktop (xdg-open hands web addresses to BROWSER).
std::map<std::string, std::string> EnvironmentUnderX(const XServer& x, const UnderX& how);

std::unique_ptr<ChildProcess> StartUnderX(const XServer& x, const UnderX& how);

// Polls `done` every `step`: true once it holds, false when `limit` runs out
// or `process` (when given) has ended.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit,
             ChildProcess* process = nullptr,
             std::chrono::milliseconds step = std::chrono::milliseconds(50));

// The X id of the first visible window whose name matches `pattern`, once it
// is on the screen; empty when `limit` runs out or `process` has ended.
std::string WaitForWindow(const XServer& x, const std::string& pattern,
                          std::chrono::milliseconds limit, ChildProcess* process = nullptr,
                          std::chrono::milliseconds step = std::chrono::milliseconds(50));

// Whether the program's tray icon is docked in trayer's panel (XServer::StartTray).
bool TrayIconDocked(const XServer& x);

// SIGTERM ends the program through its closing sequence: status 0 within a
// minute, or a test failure that shows `log`.
void Terminate(ChildProcess& program, const std::string& log);
// The same, with the log read once the program has ended, so that a failure
// shows its last lines.
void Terminate(ChildProcess& program, const std::function<std::string()>& log);

}  // namespace vigilo::test
