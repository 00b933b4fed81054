// Any vigilo.ini text: ReadPreferences never fails, tells each problem as a
// line of its own, never takes an end of "Не беспокоить" more than a day
// ahead, and what WritePreferences makes of the text reads back as the
// values written, with no problem and the same text when written again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "watch/PreferencesFile.h"

using namespace vigilo;
using vigilo::fuzz::Require;

namespace {
// 2024-06-01 08:00 at UTC+3: a fixed now, so that a finding replays.
constexpr int64_t kNow = 1717218000;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const PreferencesText read = ReadPreferences(text, kNow);
    for (const std::string& problem : read.problems)
        Require(problem.rfind("vigilo.ini, line ", 0) == 0, "a problem names its line");
    Require(read.values.quietUntil <= kNow + kLongestQuietSeconds,
            "no end more than a day ahead is taken");

    // A moment before 1970 is written as off, which it is.
    Preferences values = read.values;
    if (values.quietUntil < 0) values.quietUntil = 0;
    const std::string written = WritePreferences(text, values);
    const PreferencesText back = ReadPreferences(written, kNow);
    Require(back.problems.empty(), "a written file reads without a problem");
    Require(back.values == values, "a written file reads back as written");
    Require(WritePreferences(written, values) == written, "writing again changes nothing");
    return 0;
}
