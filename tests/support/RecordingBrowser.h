#pragma once

#include <string>
#include <vector>

namespace vigilo::test {

// Writes an executable shell script at `script` that stands in for the
// browser (through BROWSER) or for xdg-open (first on PATH): it appends the
// address it was asked to open to `log`, one a line, and starts nothing.
// `before` and `after` are shell lines run before and after the address is
// recorded (e.g. an exec of another program).
void WriteRecordingBrowser(const std::string& script, const std::string& log,
                           const std::string& before = {}, const std::string& after = {});

// Makes xdg-open, run from this process from now on, hand every address to
// `browser`: with no desktop and no display it opens pages through $BROWSER.
void SendOpenedPagesTo(const std::string& browser);

// The addresses recorded in `log`, in order; none when there is no log yet.
std::vector<std::string> RecordedAddresses(const std::string& log);

}  // namespace vigilo::test
