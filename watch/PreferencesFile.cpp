#include "watch/PreferencesFile.h"

#include <QDateTime>
#include <QString>
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <optional>

#include "platform/FileOperations.h"

namespace vigilo {

namespace {

// Joins the parts of a message. Chains of std::string's + over short
// literals make GCC 12 warn of bounds it misreads (-Warray-bounds).
std::string Joined(std::initializer_list<std::string_view> parts) {
    std::string joined;
    for (std::string_view part : parts) joined.append(part);
    return joined;
}

constexpr std::string_view kNotices = "notices";
constexpr std::string_view kChecker = "checker";
constexpr std::string_view kSections[] = {kNotices, kChecker};
constexpr std::string_view kHideOverFullScreen = "hide-over-full-screen";
constexpr std::string_view kSound = "sound";
constexpr std::string_view kQuietUntil = "do-not-disturb-until";
constexpr std::string_view kStyle = "style";
constexpr std::string_view kScreen = "screen";
constexpr std::string_view kMuted = "muted";
constexpr std::string_view kTellOutage = "tell-outage";
// Every key's name is its own, whatever its section.
struct KnownKey {
    std::string_view section, name;
};
constexpr KnownKey kKeys[] = {{kNotices, kHideOverFullScreen},
                              {kNotices, kSound},
                              {kNotices, kQuietUntil},
                              {kNotices, kStyle},
                              {kNotices, kScreen},
                              {kNotices, kMuted},
                              {kChecker, kTellOutage}};
// A preferences file is a few lines; anything much larger is no such file.
constexpr std::size_t kLargestFile = 1 << 20;

std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// One line of the file as the reader sees it.
struct Line {
    enum class Kind { Other, Section, Entry } kind = Kind::Other;
    std::string_view name;  // the section's or the key's
    std::string_view value;
};

// Some editors begin a UTF-8 file with a byte-order mark.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

Line Parse(std::string_view raw) {
    if (raw.substr(0, kByteOrderMark.size()) == kByteOrderMark)
        raw.remove_prefix(kByteOrderMark.size());
    const std::string_view line = Trim(raw);
    if (line.empty() || line.front() == ';' || line.front() == '#') return {};
    if (line.front() == '[' && line.back() == ']')
        return {Line::Kind::Section, Trim(line.substr(1, line.size() - 2)), {}};
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return {};
    return {Line::Kind::Entry, Trim(line.substr(0, equals)), Trim(line.substr(equals + 1))};
}

bool IsKnownKey(std::string_view section, std::string_view key) {
    for (const KnownKey& known : kKeys)
        if (section == known.section && key == known.name) return true;
    return false;
}

std::optional<bool> ReadBool(std::string_view value) {
    if (value == "true" || value == "1") return true;
    if (value == "false" || value == "0") return false;
    return std::nullopt;
}

std::optional<int64_t> ReadMoment(std::string_view value) {
    if (value.empty()) return 0;
    const QDateTime moment = QDateTime::fromString(
        QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())), Qt::ISODate);
    if (!moment.isValid()) return std::nullopt;
    return moment.toSecsSinceEpoch();
}

// Local time with its offset, so that a reader of the file sees the hour the
// user chose and the moment stays exact across a change of time zone.
std::string WriteMoment(int64_t seconds) {
    if (seconds <= 0) return {};
    const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds);
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate).toStdString();
}

std::optional<NoticeStyle> ReadStyle(std::string_view value) {
    if (value == "card") return NoticeStyle::Card;
    if (value == "desktop") return NoticeStyle::Desktop;
    return std::nullopt;
}

const char* StyleText(NoticeStyle style) {
    return style == NoticeStyle::Desktop ? "desktop" : "card";
}

// A decimal number of 32 bits, digits only.
std::optional<uint32_t> ReadNumber(std::string_view text) {
    uint32_t number = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
    return number;
}

// "1234/3": a topic number (never 0, as in posts.dat) and its section.
std::optional<TopicKey> ReadTopic(std::string_view item) {
    const auto slash = item.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto id = ReadNumber(Trim(item.substr(0, slash)));
    const auto forum = ReadNumber(Trim(item.substr(slash + 1)));
    if (!id || *id == 0 || !forum) return std::nullopt;
    return TopicKey{*id, *forum};
}

std::string MutedText(const std::set<TopicKey>& muted) {
    std::string text;
    for (const TopicKey& topic : muted) {
        if (!text.empty()) text.append(", ");
        text.append(std::to_string(topic.id)).append("/").append(std::to_string(topic.forum));
    }
    return text;
}

std::string ValueText(std::string_view key, const Preferences& values) {
    if (key == kMuted) return MutedText(values.muted);
    if (key == kHideOverFullScreen) return values.hideOverFullScreen ? "true" : "false";
    if (key == kSound) return values.sound ? "true" : "false";
    if (key == kTellOutage) return values.tellOutage ? "true" : "false";
    if (key == kStyle) return StyleText(values.style);
    if (key == kScreen) return values.screen;
    return WriteMoment(values.quietUntil);
}

}  // namespace

PreferencesText ReadPreferences(std::string_view text, std::optional<int64_t> now) {
    PreferencesText read;
    const int64_t latestEnd =
        now.value_or(QDateTime::currentSecsSinceEpoch()) + kLongestQuietSeconds;
    std::vector<std::string_view> seen;
    std::string_view section;
    const std::vector<std::string_view> lines = Lines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line line = Parse(lines[i]);
        if (line.kind == Line::Kind::Section) section = line.name;
        if (line.kind != Line::Kind::Entry || !IsKnownKey(section, line.name)) continue;
        bool taken = false;
        for (std::string_view key : seen) taken = taken || key == line.name;
        if (taken) continue;
        seen.push_back(line.name);

        const std::string where =
            Joined({kPreferencesFileName, ", line ", std::to_string(i + 1), ": "});
        const std::string quoted = Joined({"\"", Trim(lines[i]), "\""});
        if (line.name == kQuietUntil) {
            const auto moment = ReadMoment(line.value);
            if (moment && *moment > latestEnd)
                read.problems.push_back(
                    where + quoted + " is more than 24 hours ahead; \"Не беспокоить\" stays off");
            else if (moment)
                read.values.quietUntil = *moment;
            else
                read.problems.push_back(where + quoted +
                                        " is no date and time; \"Не беспокоить\" stays off");
            continue;
        }
        if (line.name == kMuted) {
            std::string_view items = line.value;
            while (!items.empty()) {
                const auto comma = items.find(',');
                const std::string_view item = Trim(items.substr(0, comma));
                items =
                    comma == std::string_view::npos ? std::string_view() : items.substr(comma + 1);
                if (item.empty()) continue;
                if (const auto topic = ReadTopic(item))
                    read.values.muted.insert(*topic);
                else
                    read.problems.push_back(Joined({where, "\"", item, "\" in ", quoted,
                                                    " is no topic number/section; left out"}));
            }
            continue;
        }
        if (line.name == kStyle) {
            if (const auto style = ReadStyle(line.value))
                read.values.style = *style;
            else
                read.problems.push_back(where + quoted + " is neither card nor desktop; " +
                                        StyleText(read.values.style) + " stands");
            continue;
        }
        if (line.name == kScreen) {
            // A name is any text but none: an empty value is a slip, not a screen.
            if (!line.value.empty())
                read.values.screen = std::string(line.value);
            else
                read.problems.push_back(where + quoted + " names no screen; " + read.values.screen +
                                        " stands");
            continue;
        }
        const std::optional<bool> value = ReadBool(line.value);
        bool& field = line.name == kSound        ? read.values.sound
                      : line.name == kTellOutage ? read.values.tellOutage
                                                 : read.values.hideOverFullScreen;
        if (value)
            field = *value;
        else
            read.problems.push_back(where + quoted + " is neither true nor false; " +
                                    (field ? "true" : "false") + " stands");
    }
    return read;
}

std::string WritePreferences(std::string_view former, const Preferences& values) {
    std::vector<std::string> out;
    std::vector<std::string_view> written;
    std::string_view section;
    bool inSection = false;  // one of ours
    // After each of our sections' last line that is not blank.
    std::optional<std::size_t> sectionEnds[std::size(kSections)];
    std::size_t current = 0;
    for (std::string_view raw : Lines(former)) {
        const Line line = Parse(raw);
        if (line.kind == Line::Kind::Section) {
            section = line.name;
            inSection = false;
            for (std::size_t s = 0; s < std::size(kSections); ++s) {
                if (section != kSections[s]) continue;
                inSection = true;
                current = s;
            }
        }
        if (line.kind == Line::Kind::Entry && IsKnownKey(section, line.name)) {
            bool done = false;
            for (std::string_view key : written) done = done || key == line.name;
            if (done) continue;
            written.push_back(line.name);
            out.push_back(std::string(line.name) + "=" + ValueText(line.name, values));
        } else {
            out.emplace_back(raw);
        }
        if (inSection && !Trim(raw).empty()) sectionEnds[current] = out.size();
    }
    // The keys missing from each section go to its end, the later sections'
    // first so that the earlier ends stay where they are; a missing section
    // is added at the end of the file.
    std::vector<std::string> missing[std::size(kSections)];
    for (const KnownKey& key : kKeys) {
        bool done = false;
        for (std::string_view w : written) done = done || w == key.name;
        // Files of users who never muted a topic stay as they were.
        if (key.name == kMuted && values.muted.empty()) done = true;
        // The primary screen is what a file without the line means: files
        // of users who never chose stay as they were.
        if (key.name == kScreen && values.screen == kPrimaryScreen) done = true;
        for (std::size_t s = 0; s < std::size(kSections); ++s)
            if (!done && key.section == kSections[s])
                missing[s].push_back(std::string(key.name) + "=" + ValueText(key.name, values));
    }
    std::vector<std::size_t> order;
    for (std::size_t s = 0; s < std::size(kSections); ++s)
        if (sectionEnds[s]) order.push_back(s);
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return *sectionEnds[a] > *sectionEnds[b]; });
    for (std::size_t s : order)
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(*sectionEnds[s]), missing[s].begin(),
                   missing[s].end());
    for (std::size_t s = 0; s < std::size(kSections); ++s) {
        if (sectionEnds[s]) continue;
        if (!out.empty() && !Trim(out.back()).empty()) out.emplace_back();
        out.push_back("[" + std::string(kSections[s]) + "]");
        out.insert(out.end(), missing[s].begin(), missing[s].end());
    }

    std::string text;
    for (const std::string& line : out) text += line + "\n";
    return text;
}

PreferencesStore::PreferencesStore(std::string dir, Warn warn, std::optional<int64_t> now)
    : path_(JoinPath(dir, kPreferencesFileName)), warn_(std::move(warn)) {
    // A missing file is all defaults, and stays missing until a change.
    std::error_code error;
    if (std::filesystem::symlink_status(path_, error).type() ==
        std::filesystem::file_type::not_found)
        return;
    // Read in the folder the walk checked: a folder swapped for another
    // user's link meanwhile is not followed.
    std::string bytes;
    bool present = false;
    const int read = ReadReplacedFile(path_, bytes, kLargestFile, &present);
    if (read != kFileOk) {
        const bool foreign = read == kFileForeignLink;
        const std::string aside = Unreadable(read, present) ? PutAside() : std::string();
        warn_(Joined({"cannot read ", kPreferencesFileName,
                      foreign ? " (a symbolic link of another user)" : "",
                      aside.empty() ? "" : " (kept aside as ", aside, aside.empty() ? "" : ")",
                      "; the defaults stand"}));
        return;
    }
    text_ = bytes;
    PreferencesText taken = ReadPreferences(text_, now);
    values_ = taken.values;
    for (const std::string& problem : taken.problems) warn_(problem);
}

bool PreferencesStore::Unreadable(int read, bool present) {
    return read == kFileWrongSize || (read == kFileFailed && present);
}

std::string PreferencesStore::PutAside() {
    // Only a file: anything else at the name is no file of ours to move.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path_, error)) return {};
    // The name MoveAside takes: the first of .bad, .bad.1, ... that is free.
    std::string aside = std::string(kPreferencesFileName) + ".bad";
    const std::string dir = std::filesystem::path(path_).parent_path().string();
    for (int n = 1; std::filesystem::symlink_status(JoinPath(dir, aside), error).type() !=
                    std::filesystem::file_type::not_found;
         ++n)
        aside = std::string(kPreferencesFileName) + ".bad." + std::to_string(n);
    return MoveAside(path_) ? aside : std::string();
}

bool PreferencesStore::Change(const Preferences& values) {
    if (values == values_) return true;
    values_ = values;
    // Lines another program (or an editor) added meanwhile are kept too; a
    // file that cannot be read is kept aside, never written over.
    bool keep = true;
    std::string current;
    bool there = false;
    const int read = ReadReplacedFile(path_, current, kLargestFile, &there);
    const bool foreign = read == kFileForeignLink;
    std::error_code error;
    const bool named = std::filesystem::symlink_status(path_, error).type() !=
                       std::filesystem::file_type::not_found;
    if (read == kFileOk) {
        text_ = current;
    } else if (!foreign && named) {
        // Only a file known to be unreadable goes aside; one that changed
        // under the read (a folder swapped meanwhile) is left as it is.
        const std::string aside = Unreadable(read, there) ? PutAside() : std::string();
        if (aside.empty()) {
            keep = false;
        } else {
            warn_(Joined({"cannot read ", kPreferencesFileName, " (kept aside as ", aside, ")"}));
            text_.clear();
        }
    }
    const std::string text = WritePreferences(text_, values_);
    const int written = keep ? ReplaceFileAtomically(path_, text) : kFileFailed;
    if (written == kFileOk) {
        text_ = text;
        return true;
    }
    if (!writeFailureTold_) {
        writeFailureTold_ = true;
        warn_(Joined({"cannot write ", kPreferencesFileName,
                      written == kFileForeignLink ? " (a symbolic link of another user)" : "",
                      "; the preferences hold until Vigilo ends"}));
    }
    return false;
}

}  // namespace vigilo
