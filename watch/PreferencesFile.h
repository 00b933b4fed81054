#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vigilo {

// vigilo.ini in the data folder: the preferences that setup.dat, a fixed
// record, has no room for. An INI file in UTF-8:
//
//     [notices]
//     hide-over-full-screen=true
//     sound=false
//     do-not-disturb-until=2024-06-01T08:00:00+03:00
//     style=desktop
//     screen=pointer
//     muted=1234/3, 5678/12
//
//     [checker]
//     tell-outage=true
//
// Lines this version does not know (other keys, other sections, comments)
// are kept as they stand whenever the file is written.
inline constexpr const char* kPreferencesFileName = "vigilo.ini";

// A watched topic by its number and its forum section, as posts.dat keeps it.
struct TopicKey {
    uint32_t id = 0;
    uint32_t forum = 0;

    auto operator<=>(const TopicKey&) const = default;
};

// Where notices show: the program's own cards, or the desktop's
// notification centre.
enum class NoticeStyle { Card, Desktop };

// The two choices of the notices' screen that are no screen's name; a
// screen that happens to carry one of these names cannot be chosen by it.
inline constexpr const char* kPrimaryScreen = "primary";
inline constexpr const char* kPointerScreen = "pointer";

struct Preferences {
    // "Не показывать поверх полноэкранных окон".
    bool hideOverFullScreen = true;
    // "Звук при уведомлении".
    bool sound = false;
    // The user's own "Не беспокоить" ends at this moment, in seconds since the
    // epoch; 0: it is off. A moment gone by is off too.
    int64_t quietUntil = 0;
    // "Уведомления рабочего стола".
    NoticeStyle style = NoticeStyle::Card;
    // "Сообщать о потере связи": a notice when the checker has not answered
    // for three passes, and one when it answers again.
    bool tellOutage = true;
    // "Без уведомлений": topics still checked that open no notice and play
    // no sound. Written as "NUMBER/SECTION" items, comma-separated; the key
    // is only written once a topic has been muted.
    std::set<TopicKey> muted = {};
    // "Экран для уведомлений": kPrimaryScreen, kPointerScreen or a screen's
    // name as the system gives it (UTF-8). Written only once it is not the
    // primary, or where the file has the line already.
    std::string screen = kPrimaryScreen;

    bool operator==(const Preferences&) const = default;
};

struct PreferencesText {
    Preferences values;
    // One line for each value that could not be read; its default stands.
    std::vector<std::string> problems;
};

// The longest "Не беспокоить" the menu offers is "до утра": an end further
// ahead than this is no choice of the user's (a hand-edited or damaged
// file) and would hold every notice for years.
inline constexpr int64_t kLongestQuietSeconds = 24 * 3600;

// The preferences a file's text holds; the first of two lines with one key
// counts. A muted item that is no "NUMBER/SECTION" is told and left out; the
// others stand. An end of "Не беспокоить" more than kLongestQuietSeconds after
// `now` (seconds since the epoch; unset: the system clock) is refused.
PreferencesText ReadPreferences(std::string_view text, std::optional<int64_t> now = {});

// The file's text with these values: `former` with the known keys' values
// replaced where they stand (a second line with the same key goes), and
// those missing added to their section ([notices] or [checker], made at the
// end if missing); a missing "muted" is added only when a topic is muted.
std::string WritePreferences(std::string_view former, const Preferences& values);

// The preferences of one data folder for the program's run: read once, when
// made (a missing file is all defaults and is not made), and written only
// when a value changes, atomically (a new file is private to the user, and
// the user may always read and write it). A file that cannot be read (too
// large, not readable) is kept aside, never written over.
class PreferencesStore {
public:
    // Told a line for stderr: a value that cannot be read, a file that cannot be.
    using Warn = std::function<void(const std::string&)>;

    // `now` as for ReadPreferences.
    PreferencesStore(std::string dir, Warn warn, std::optional<int64_t> now = {});

    const Preferences& values() const { return values_; }
    // The values hold for this run from now on, whatever becomes of the file;
    // true when the file holds them too. The first failure to write in a run
    // is told; later ones are not, as the user knows already.
    bool Change(const Preferences& values);

private:
    // A read's result says the file is there but cannot be read (too large,
    // not readable): it goes aside. `present` as ReadReplacedFile gives it.
    static bool Unreadable(int read, bool present);
    // Moves a file that cannot be read out of the way (vigilo.ini.bad, then
    // .bad.1, ...), as the data files are; its new name, empty when it stayed.
    std::string PutAside();

    std::string path_;
    Warn warn_;
    Preferences values_;
    std::string text_;  // the file as last read or written
    bool writeFailureTold_ = false;
};

}  // namespace vigilo
