/*
 * Generates a shell script that logs its first argument, points the environment at it and reads
 * the log back; writer and reader are tied only by the format of one address a line.
 */
#include "tests/support/RecordingBrowser.h"

#include <sys/stat.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "tests/support/Files.h"

namespace vigilo::test {

void WriteRecordingBrowser(const std::string& script, const std::string& log,
                           const std::string& before, const std::string& after) {
    // `log` stands between single quotes, so it must hold none itself. `before` has to end its
    // last line, because printf follows directly.
    WriteFile(script, "#!/bin/sh\n" + before + "printf '%s\\n' \"$1\" >> '" + log + "'\n" + after);
    if (::chmod(script.c_str(), 0700) != 0)
        throw std::runtime_error("cannot make " + script + " executable");
}

void SendOpenedPagesTo(const std::string& browser) {
    ::setenv("BROWSER", browser.c_str(), 1);
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                             "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
        ::unsetenv(name);
}

std::vector<std::string> RecordedAddresses(const std::string& log) {
    std::vector<std::string> addresses;
    std::istringstream lines(ReadFile(log).value_or(""));
    for (std::string line; std::getline(lines, line);) addresses.push_back(line);
    return addresses;
}

}  // namespace vigilo::test
