// The start-at-login entry: its rules, and its file in a temporary
// XDG_CONFIG_HOME, read back with desktop-file-validate, with a reader of the
// desktop entry format written here from the freedesktop.org rules, and launched by
// GLib's own launcher (gio launch).

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/AutostartEntry.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/MountNamespace.h"
#include "tests/support/TempDir.h"

namespace vigilo::test {
namespace {

using namespace std::chrono_literals;

// --- a reader of desktop entries, after the freedesktop.org rules --------------

// The values of the [Desktop Entry] group with the string escapes undone.
std::map<std::string, std::string> EntryValues(const std::string& text) {
    // Kept apart from the program's own writer, so that a mistake in its escaping is not undone by
    // the same mistake here. Lines outside the group are dropped, and a key given twice keeps its
    // last value.
    std::map<std::string, std::string> values;
    bool inGroup = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a line end still counts; start then moves past the end of the text
        // and stops the loop.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line[0] == '[') {
            // Each header decides anew, so a second [Desktop Entry] group is read into the same
            // map and any other group switches reading off.
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inGroup || line.empty() || line[0] == '#' || equals == std::string::npos) continue;
        std::string value;
        for (std::size_t i = equals + 1; i < line.size(); ++i) {
            // A backslash that ends the line has nothing to escape and is kept as it stands.
            if (line[i] != '\\' || i + 1 == line.size()) {
                value += line[i];
                continue;
            }
            // Steps over the escaped character, so the second half of a pair is not looked at
            // again. A character with no meaning of its own stands for itself, which also turns a
            // double backslash into one.
            const char next = line[++i];
            value += next == 's'   ? ' '
                     : next == 'n' ? '\n'
                     : next == 't' ? '\t'
                     : next == 'r' ? '\r'
                                   : next;
        }
        // The key is taken as written, without trimming: "Hidden = true" would be stored under
        // "Hidden " with its blank.
        values[line.substr(0, equals)] = value;
    }
    return values;
}

// Exec's arguments: blanks separate them; inside double quotes a backslash
// takes the next of " ` $ \ literally; "%%" is a percent sign.
std::vector<std::string> ExecArguments(const std::string& exec) {
    std::vector<std::string> args;
    // Empty means that no argument has begun, which is not the same as an argument with no
    // characters: a pair of quotes with nothing between them still yields one, while two blanks in
    // a row yield none.
    std::optional<std::string> current;
    bool quoted = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (!quoted && c == ' ') {
            if (current) args.push_back(*current);
            current.reset();
            continue;
        }
        if (!current) current.emplace();
        if (c == '"') {
            // Quotes only switch the mode and are not copied. So "/100%%/vigilo" in quotes,
            // followed by --hidden, gives /100%/vigilo and --hidden, and a blank inside the quotes
            // does not split the path.
            quoted = !quoted;
        } else if (quoted && c == '\\' && i + 1 < exec.size()) {
            *current += exec[++i];
        } else if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%') {
            *current += '%';
            // Skips the second percent sign, which would otherwise be read as the start of another
            // pair.
            ++i;
        } else {
            *current += c;
        }
    }
    // The last argument has no blank after it to push it.
    if (current) args.push_back(*current);
    return args;
}

// desktop-file-validate's complaints; empty for a clean entry.
std::string ValidatorComplaints(const std::string& path) {
    // A run that gives no output object comes back as a sentence, so a comparison with the empty
    // string fails when the tool is missing as well as when it refuses the file.
    const std::optional<std::string> output =
        test::ChildProcess::Run({"desktop-file-validate", path}, {});
    if (!output) return "desktop-file-validate refused it (or is missing)";
    return *output;
}

std::string Text(const QString& text) {
    return text.toStdString();
}

// --- the plain rules ------------------------------------------------------------

TEST(AutostartRules, ExecArgumentQuotesAndEscapes) {
    // The argument is quoted even when it needs no quoting, which leaves one form to check. Inside
    // the quotes a backslash goes before the double quote, backtick, dollar and backslash, and a
    // percent sign is doubled instead.
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/vigilo", R"("/usr/bin/vigilo")"},
        {"/opt/my programs/vigilo", R"("/opt/my programs/vigilo")"},
        {R"(/a"b`c$d\e)", R"("/a\"b\`c\$d\\e")"},
        {"/100%/vigilo", R"("/100%%/vigilo")"},
        {"/Программы/vigilo", R"("/Программы/vigilo")"},
    };
    for (const auto& [argument, quoted] : cases)
        EXPECT_EQ(Text(ExecArgument(QString::fromUtf8(argument))), quoted) << argument;
    // The desktop entry format's own example: a literal backslash in a quoted
    // argument is four backslashes in the file.
    EXPECT_EQ(Text(StringValue(ExecArgument(QStringLiteral("\\")))), R"("\\\\")");
}

TEST(AutostartRules, StringValueEscapesWhatAReaderWouldLose) {
    // Only blanks at the ends become \s, because a reader may strip them there; those inside stay
    // as they are. The dollar sign is untouched at this level, since it matters to Exec's quoting
    // and not to string values.
    const std::pair<const char*, const char*> cases[] = {
        {"/home/u/data", "/home/u/data"},
        {"/home/u/my data", "/home/u/my data"},
        {"/a\\b", "/a\\\\b"},
        {"/a\tb\nc\rd", "/a\\tb\\nc\\rd"},
        {"/end  ", "/end\\s\\s"},
        {" /start", "\\s/start"},
        {"/Данные $HOME", "/Данные $HOME"},
    };
    for (const auto& [value, escaped] : cases)
        EXPECT_EQ(Text(StringValue(QString::fromUtf8(value))), escaped) << value;
}

TEST(AutostartRules, EnabledUnlessHiddenOrSwitchedOff) {
    // Blanks around the equals sign, "1" for true and CRLF line ends are all understood. Where a
    // key comes twice the last line wins, so Hidden=true followed by Hidden=false leaves the entry
    // on. Keys must match whole: X-Hidden and HiddenX do not count.
    const std::pair<const char*, bool> cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=vigilo\n", true},
        {"[Desktop Entry]\nHidden=true\n", false},
        {"[Desktop Entry]\nHidden = true\n", false},
        {"[Desktop Entry]\nHidden=1\n", false},
        {"[Desktop Entry]\r\nHidden=true\r\n", false},
        {"[Desktop Entry]\nHidden=false\n", true},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=true\n", true},
        {"[Desktop Entry]\nHidden=true\nHidden=false\n", true},
        // Only the main group counts, and a comment is no line at all.
        {"[Desktop Entry]\nName=V\n[Desktop Action x]\nHidden=true\n", true},
        {"[Desktop Entry]\n# Hidden=true\n", true},
        {"[Desktop Entry]\nX-Hidden=true\nHiddenX=true\n", true},
        {"", true},
    };
    for (const auto& [text, enabled] : cases)
        EXPECT_EQ(AutostartEntryEnabled(QByteArray(text)), enabled) << text;
}

TEST(AutostartRules, PathsAnEntryCannotCarry) {
    struct PathCase {
        const char* path;
        bool isProgram;
        bool refused;
    };
    // A percent sign is refused in the program's path and allowed in the folder's: "/home/u/100%"
    // passes, "/opt/100%/vigilo" does not. Tabs and line ends pass in a folder because StringValue
    // can escape them, while other control characters and bytes that are not UTF-8 have no way in.
    const PathCase cases[] = {
        {"/home/u/.local/share/vigilo", false, false},
        {"/home/u/Данные форума $1", false, false},
        {"/home/u/tab\there/new\nline", false, false},
        {"/home/u/100%", false, false},
        {"/home/u/\xe9t\xe9", false, true},  // Latin-1, not UTF-8
        {"/home/u/\xd0", false, true},       // a cut UTF-8 sequence
        {"/home/u/bell\x07", false, true},
        {"/home/u/del\x7f", false, true},
        {"/usr/bin/vigilo", true, false},
        {"/opt/100%/vigilo", true, true},
        {"/opt/\xff/vigilo", true, true},
    };
    for (const PathCase& c : cases) {
        const QString problem = AutostartPathProblem(QByteArray(c.path), c.isProgram);
        EXPECT_EQ(!problem.isEmpty(), c.refused) << c.path << ": " << Text(problem);
    }
}

TEST(AutostartRules, PlacesFollowTheBaseDirectoryRules) {
    struct PlaceCase {
        AutostartPlaces places;
        const char* autostart;
        const char* dataFolder;
    };
    // Each place holds the home, the configuration folder and the data folder, in that order. A
    // set configuration folder is enough for the autostart folder even without a home, but the
    // data folder then has nothing to start from and stays empty.
    const PlaceCase cases[] = {
        {{"/home/u", "", ""}, "/home/u/.config/autostart", "/home/u/.local/share/vigilo"},
        {{"/home/u", "/cfg", "/dat"}, "/cfg/autostart", "/dat/vigilo"},
        // Relative values are ignored, as the XDG base directory rules ask.
        {{"/home/u", "cfg", "dat"}, "/home/u/.config/autostart", "/home/u/.local/share/vigilo"},
        {{"", "/cfg", ""}, "/cfg/autostart", ""},
        {{"", "", ""}, "", ""},
    };
    for (const PlaceCase& c : cases) {
        EXPECT_EQ(c.places.autostartFolder().toStdString(), c.autostart);
        EXPECT_EQ(c.places.defaultDataFolder().toStdString(), c.dataFolder);
    }
}

TEST(AutostartRules, PlacesComeFromTheEnvironment) {
    const QByteArray former = qgetenv("XDG_CONFIG_HOME");
    // Asked separately because qgetenv gives an empty array both for an empty variable and for an
    // unset one, and the two have to be restored differently. The checks below are EXPECTs, so the
    // variable is put back even after a failure.
    const bool wasSet = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/somewhere/else");
    EXPECT_EQ(AutostartPlaces::FromEnvironment().autostartFolder(), "/somewhere/else/autostart");
    EXPECT_EQ(AutostartPlaces::FromEnvironment().home, qgetenv("HOME"));
    if (wasSet)
        qputenv("XDG_CONFIG_HOME", former);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

// --- the entry's file in a temporary XDG_CONFIG_HOME -----------------------------

// A home of its own: the configuration folder (not made yet), the launcher's
// data folder, another data folder whose name has a space, a dollar sign and
// Cyrillic letters, and a program path that needs every escape Exec has.
class AutostartFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // The three paths go in as home, configuration and data. The configuration folder is left
        // unmade on purpose, so that tests can see whether the entry creates it, and with which
        // permissions.
        places_ = {QByteArray::fromStdString(root_.file("home")),
                   QByteArray::fromStdString(config_), QByteArray::fromStdString(data_)};
        std::filesystem::create_directories(root_.file("home"));
        std::filesystem::create_directories(folder_);
        std::filesystem::create_directories(programDir_);
    }

    // Builds an entry for this program and any data folder, always under the temporary places, so
    // the real autostart folder of the user running the tests is not touched.
    AutostartEntry Entry(const std::string& folder) const {
        return AutostartEntry(QByteArray::fromStdString(program_),
                              QByteArray::fromStdString(folder), places_);
    }
    AutostartEntry Entry() const { return Entry(folder_); }

    // The checks every entry we wrote must pass.
    void ExpectOurs(const std::string& file, const std::string& folder) const {
        struct stat st {};
        // lstat and not stat, because stat would follow a link and report its target as a regular
        // file. The ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(::lstat(file.c_str(), &st), 0) << file;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << "a real file, not a link";
        const std::string text = ReadFile(file).value_or("");
        EXPECT_EQ(ValidatorComplaints(file), "") << text;
        const auto values = EntryValues(text);
        // Asks count first, since at() throws on a missing key; an absent key then fails as an
        // empty string with a readable message.
        EXPECT_EQ(values.count("Type") ? values.at("Type") : "", "Application");
        EXPECT_EQ(values.count("Name") ? values.at("Name") : "", "Vigilo");
        EXPECT_EQ(
            values.count("X-GNOME-Autostart-enabled") ? values.at("X-GNOME-Autostart-enabled") : "",
            "true");
        // Path holds the canonical folder, so a data folder reached through a link is still
        // written as the real one.
        EXPECT_EQ(values.count("Path") ? values.at("Path") : "",
                  std::filesystem::canonical(folder).string());
        // The whole round trip: the program path with its quotes, backticks, dollar and backslash
        // must come back unchanged after both layers of escaping are undone, followed by --hidden
        // as an argument of its own.
        EXPECT_EQ(ExecArguments(values.count("Exec") ? values.at("Exec") : ""),
                  (std::vector<std::string>{program_, "--hidden"}))
            << text;
    }

    // Has to stay the first member. Members are initialised in the order of declaration and the
    // paths below are built from it; it is also destroyed last.
    TempDir root_;
    const std::string config_ = root_.file("config");
    const std::string autostart_ = config_ + "/autostart";
    const std::string data_ = root_.file("data");
    const std::string folder_ = root_.file("Данные da ta $HOME");
    // Every character here that Exec has to escape is part of a real folder name, so GLib's
    // launcher meets it as well as the reader above.
    const std::string programDir_ = root_.file(R"(bin "q" `b` $PATH \x)");
    const std::string program_ = programDir_ + "/vigilo";
    AutostartPlaces places_;
};

// What a folder holds: names with their contents, link targets for links.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
    std::map<std::string, std::string> held;
    // With an error code a folder that does not exist gives an empty map instead of an exception,
    // so "not there" can be compared before and after a step.
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(dir, error)) {
        const std::string name = item.path().filename().string();
        // A link is recorded by its target without being followed. A dangling one can be noted
        // this way, and a link replaced by a file of equal content shows as a change.
        held[name] = item.is_symlink() ? "-> " + std::filesystem::read_symlink(item.path()).string()
                                       : ReadFile(item.path().string()).value_or("?");
    }
    return held;
}

// What lies in the autostart folder before the step. NoFolder means that the folder itself is
// missing too.
enum class Before {
    NoFolder,
    EmptyFolder,
    OurEntry,
    OtherOn,
    Disabled,
    Hidden,
    LinkToHidden,
    DanglingLink
};
enum class Step { On, Off };

// One row of the table: the state before, the step taken and the outcome expected. done is what
// the step should report, and a false one also means that nothing on disk may change.
struct FileCase {
    const char* name;
    Before before;
    Step step;
    bool readOnly;  // the folder that would change is mounted read-only
    bool enabledBefore;
    bool done;
};

// GoogleTest finds this by its name and prints the case by it, where it would otherwise dump the
// bytes of the struct.
void PrintTo(const FileCase& c, std::ostream* out) {
    *out << c.name;
}

// Also the text the link's target must still hold at the end, so it is shared by the setup and the
// last check.
const std::string kHiddenTarget =
    "[Desktop Entry]\nType=Application\nName=Vigilo\nExec=vigilo\nHidden=true\n";

class AutostartFiles : public AutostartFolder, public ::testing::WithParamInterface<FileCase> {
protected:
    // Runs the step; in a child process with the folder read-only when asked.
    // Nothing when the system allows no private mount.
    std::optional<AutostartResult> Take(const AutostartEntry& entry, Step step,
                                        const std::string& readOnly) {
        // Captured once so that the same step runs here or in the child process.
        auto run = [&] { return step == Step::On ? entry.TurnOn() : entry.TurnOff(); };
        if (readOnly.empty()) return run();
        // The child hands back a single string, so the result is packed into it: the first
        // character is 1 or 0 and the rest is the error. A failure with the error "x" travels as
        // "0x".
        const ReadOnlyRun child = RunWithFolderReadOnly(readOnly, [&] {
            const AutostartResult result = run();
            return (result.done ? "1" : "0") + result.error.toStdString();
        });
        // An empty report could not hold even the leading flag, so it counts as no result, and
        // report[0] below always exists.
        if (!child.done || child.report.empty()) return std::nullopt;
        const std::string& report = child.report;
        // Undoes the packing; substr(1) is valid on a report of one character and gives an empty
        // error.
        return AutostartResult{report[0] == '1', QString::fromStdString(report.substr(1))};
    }
};

TEST_P(AutostartFiles, StepLeavesTheRightFile) {
    // Each case goes the same way: make the state, check enabled(), take snapshots, take the step,
    // then check the file, the folder and enabled() again.
    const FileCase& c = GetParam();
    const AutostartEntry entry = Entry();
    ASSERT_TRUE(entry.available()) << Text(entry.unavailableReason());
    const std::string file = entry.file().toStdString();
    ASSERT_EQ(std::filesystem::path(file).parent_path(), autostart_);
    const std::string target = root_.file("package/vigilo.desktop");

    if (c.before != Before::NoFolder) std::filesystem::create_directories(autostart_);
    // A read-only mount needs a folder to be laid over. For ReadOnlyConfigHomeOn this makes the
    // configuration folder while the autostart folder inside it stays missing.
    if (c.readOnly) std::filesystem::create_directories(config_);
    switch (c.before) {
        case Before::NoFolder:
        case Before::EmptyFolder:
            break;
        case Before::OurEntry:
            // The starting file comes from the code under test; ASSERT stops the case if it could
            // not be made, as the rest would then mean nothing.
            ASSERT_TRUE(entry.TurnOn().done);
            break;
        case Before::OtherOn:
            // The menu entry copied by hand, as the README once said.
            WriteFile(file,
                      "[Desktop Entry]\nType=Application\nName=Vigilo\n"
                      "Exec=\"/usr/libexec/vigilo/vigilo-launch\"\n");
            break;
        case Before::Disabled:
            WriteFile(file,
                      "[Desktop Entry]\nType=Application\nName=Vigilo\nExec=vigilo\n"
                      "X-GNOME-Autostart-enabled=false\n");
            break;
        case Before::Hidden:
            WriteFile(file, kHiddenTarget);
            break;
        case Before::LinkToHidden:
            std::filesystem::create_directories(root_.file("package"));
            WriteFile(target, kHiddenTarget);
            std::filesystem::create_symlink(target, file);
            break;
        case Before::DanglingLink:
            // The target is never made. The name is taken in the folder although opening it finds
            // nothing, and turning on still has to put a real file there.
            std::filesystem::create_symlink(root_.file("nowhere/vigilo.desktop"), file);
            break;
    }
    EXPECT_EQ(entry.enabled(), c.enabledBefore) << "before";
    // Taken after the state is set up and before the step, so the comparison below shows the
    // step's changes alone.
    const auto configBefore = Snapshot(config_);
    const auto autostartBefore = Snapshot(autostart_);

    // Picks the folder the step would have to write in: the autostart folder if it is there,
    // otherwise its parent, where it would have to be made. An empty string asks for no mount at
    // all.
    const std::string readOnly = !c.readOnly                           ? ""
                                 : std::filesystem::exists(autostart_) ? autostart_
                                                                       : config_;
    const std::optional<AutostartResult> result = Take(entry, c.step, readOnly);
    // Skipping is kept for systems that refuse the mount; a failed step still arrives as a result
    // with done false.
    if (!result) GTEST_SKIP() << "no private read-only mount on this system";
    EXPECT_EQ(result->done, c.done) << Text(result->error);

    if (!c.done) {
        // A refusal must leave everything as it was: the same names and contents in both folders,
        // the same answer from enabled(), and an error that names the folder which could not be
        // written.
        EXPECT_FALSE(result->error.isEmpty());
        // The user is told which file or folder could not be changed.
        EXPECT_NE(Text(result->error).find(readOnly), std::string::npos) << Text(result->error);
        EXPECT_EQ(Snapshot(config_), configBefore);
        EXPECT_EQ(Snapshot(autostart_), autostartBefore);
        EXPECT_EQ(entry.enabled(), c.enabledBefore) << "after";
    } else if (c.step == Step::On) {
        EXPECT_TRUE(result->error.isEmpty());
        // Holds whatever was there before, be it a disabled entry, a hidden one or a link: turning
        // on ends with a regular file that starts this program.
        ExpectOurs(file, folder_);
        EXPECT_TRUE(entry.enabled()) << "after";
        // Nothing but the entry: no temporary file is left beside it.
        EXPECT_EQ(test::Entries(autostart_),
                  std::vector<std::string>{std::filesystem::path(file).filename().string()});
    } else {
        struct stat st {};
        // Uses lstat so that a link left behind would be noticed even if its target were gone.
        // Turning off takes away a hidden entry's file as well, and it succeeds where there was no
        // file to begin with.
        EXPECT_NE(::lstat(file.c_str(), &st), 0) << "the entry is still there";
        EXPECT_FALSE(entry.enabled()) << "after";
    }
    // Only here did the step make the folders itself; in the other cases the test made them and
    // their permissions say nothing.
    if (c.before == Before::NoFolder && c.done) {
        // Made as the XDG base directory rules ask: for this user only.
        for (const std::string& made : {config_, autostart_}) {
            struct stat st {};
            ASSERT_EQ(::stat(made.c_str(), &st), 0) << made;
            // The mask drops the file type bits, leaving the permissions to compare with 0700.
            EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
        }
    }
    // Whether the link was replaced by a file or removed, the step must not write through it: the
    // target may belong to a package or to another program.
    if (c.before == Before::LinkToHidden) {
        EXPECT_EQ(ReadFile(target).value_or(""), kHiddenTarget) << "the linked file changed";
    }
}

// The three flags of a row are readOnly, enabledBefore and done. Every writable case succeeds,
// even the ones with nothing to change, and the three read-only ones fail. An entry copied from
// the menu counts as enabled although this program did not write it.
INSTANTIATE_TEST_SUITE_P(
    Autostart, AutostartFiles,
    ::testing::Values(
        FileCase{"MissingFolderOn", Before::NoFolder, Step::On, false, false, true},
        FileCase{"EmptyFolderOn", Before::EmptyFolder, Step::On, false, false, true},
        FileCase{"NothingThereOff", Before::EmptyFolder, Step::Off, false, false, true},
        FileCase{"OurEntryOff", Before::OurEntry, Step::Off, false, true, true},
        FileCase{"OurEntryOnAgain", Before::OurEntry, Step::On, false, true, true},
        FileCase{"CopiedMenuEntryOff", Before::OtherOn, Step::Off, false, true, true},
        FileCase{"DisabledEntryOn", Before::Disabled, Step::On, false, false, true},
        FileCase{"HiddenEntryOn", Before::Hidden, Step::On, false, false, true},
        FileCase{"HiddenEntryOff", Before::Hidden, Step::Off, false, false, true},
        FileCase{"LinkToHiddenOn", Before::LinkToHidden, Step::On, false, false, true},
        FileCase{"LinkToHiddenOff", Before::LinkToHidden, Step::Off, false, false, true},
        FileCase{"DanglingLinkOn", Before::DanglingLink, Step::On, false, false, true},
        FileCase{"ReadOnlyFolderOn", Before::EmptyFolder, Step::On, true, false, false},
        FileCase{"ReadOnlyFolderOff", Before::OurEntry, Step::Off, true, true, false},
        FileCase{"ReadOnlyConfigHomeOn", Before::NoFolder, Step::On, true, false, false}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

TEST_F(AutostartFolder, EachDataFolderHasAnEntryOfItsOwn) {
    // The folder the launcher uses by default, the data place plus "vigilo"; it alone gets the
    // plain name vigilo.desktop, while the others need a suffix to keep them apart.
    const std::string launcherFolder = data_ + "/vigilo";
    const std::string other = root_.file("other");
    std::filesystem::create_directories(launcherFolder);
    std::filesystem::create_directories(other);
    std::filesystem::create_directory_symlink(other, root_.file("other-link"));

    const std::string byDefault = Entry(launcherFolder).file().toStdString();
    const std::string first = Entry(folder_).file().toStdString();
    const std::string second = Entry(other).file().toStdString();
    EXPECT_EQ(byDefault, autostart_ + "/vigilo.desktop");
    for (const std::string& file : {first, second}) {
        const std::string name = std::filesystem::path(file).filename().string();
        EXPECT_EQ(std::filesystem::path(file).parent_path(), autostart_);
        // 7 characters of "vigilo-", 12 of suffix and 8 of ".desktop" make 27. The suffix must be
        // lowercase hexadecimal: the search starts at 7, and the first character outside the set
        // has to be the dot at 19.
        ASSERT_EQ(name.size(), std::string("vigilo-123456789abc.desktop").size()) << name;
        EXPECT_EQ(name.rfind("vigilo-", 0), 0u) << name;
        EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 7), 19u) << name;
    }
    EXPECT_NE(first, second);
    // A folder is known by its canonical path, however the caller names it.
    EXPECT_EQ(Entry(root_.file("other-link")).file().toStdString(), second);
    // A path ending in "/." names the same folder, so its spelling must not lead to a second
    // entry.
    EXPECT_EQ(Entry(other + "/.").file().toStdString(), second);

    // Both can be on at once, each starting the program in its own folder.
    ASSERT_TRUE(Entry(folder_).TurnOn().done);
    ASSERT_TRUE(Entry(other).TurnOn().done);
    // Checked after both are on, so a second TurnOn that overwrote the first entry would show
    // here.
    ExpectOurs(first, folder_);
    ExpectOurs(second, other);
    EXPECT_TRUE(Entry(folder_).TurnOff().done);
    EXPECT_TRUE(Entry(other).enabled()) << "turning one off leaves the other";
}

TEST_F(AutostartFolder, FoldersAnEntryCannotNameLeaveItUnavailable) {
    struct Unavailable {
        std::string program;
        std::string folder;
    };
    // The e after \xe9 is written as \x65 because a hexadecimal escape takes in every hexadecimal
    // digit that follows it, and a plain e would become part of the number.
    const std::string latin1 = root_.file("donn\xe9\x65s");
    const std::string control = root_.file("bell\x07");
    // These folders really exist, so the refusal comes from their names and not from their
    // absence; the absent one is the case "gone" below.
    for (const std::string& made : {latin1, control}) std::filesystem::create_directories(made);
    const Unavailable cases[] = {
        {program_, latin1},
        {program_, control},
        {root_.file("100%/vigilo"), folder_},
        {"vigilo", folder_},
        {program_, root_.file("gone")},
    };
    // The other refusals are a percent sign in the program's path, a program named without a full
    // path, and a folder that does not exist. In each case the entry gives its reason at once, and
    // TurnOn repeats that same reason without touching the disk.
    for (const Unavailable& c : cases) {
        SCOPED_TRACE(c.program + " in " + c.folder);
        const AutostartEntry entry(QByteArray::fromStdString(c.program),
                                   QByteArray::fromStdString(c.folder), places_);
        EXPECT_FALSE(entry.available());
        // A reason for the menu item's tooltip, in Russian.
        EXPECT_NE(Text(entry.unavailableReason()).find_first_of("абвгдеёжзийклмнопрстуфхцчшщьыэюя"),
                  std::string::npos)
            << Text(entry.unavailableReason());
        const AutostartResult result = entry.TurnOn();
        EXPECT_FALSE(result.done);
        EXPECT_EQ(result.error, entry.unavailableReason());
        EXPECT_FALSE(entry.enabled());
        // The configuration folder was never made in this test, so finding it would mean that
        // TurnOn began its work before it checked the paths.
        EXPECT_FALSE(std::filesystem::exists(config_)) << "nothing is made for it";
    }
}

TEST_F(AutostartFolder, WithoutAHomeThereIsNoPlaceForIt) {
    // The program and folder are good ones here; only the places are empty, so they alone are the
    // cause of the refusal.
    const AutostartEntry entry(QByteArray::fromStdString(program_),
                               QByteArray::fromStdString(folder_), AutostartPlaces{});
    EXPECT_FALSE(entry.available());
    EXPECT_TRUE(entry.file().isEmpty());
    EXPECT_FALSE(entry.enabled());
    EXPECT_FALSE(entry.TurnOn().done);
    // Turning off fails as well, unlike a folder with no entry in it, where turning off succeeds.
    EXPECT_FALSE(entry.TurnOff().done);
}

// An entry the user made or changed by hand: turning it on changes only the
// keys starting at login needs, and keeps their command line, delay,
// comments and other groups. "@EXEC@" and "@PATH@" stand for this program's
// Exec line and this folder's Path line.
TEST_F(AutostartFolder, TurningOnKeepsTheUsersOwnKeys) {
    struct KeepCase {
        const char* what;
        const char* before;
        const char* after;
        // False only for the entry with two groups of one name, which desktop-file-validate
        // complains about before and after the step.
        bool validates = true;  // desktop-file-validate finds nothing wrong
    };
    // An Exec line that just starts the program, such as "vigilo", "vigilo --hidden" or
    // "/usr/bin/vigilo", is replaced in place, while one with a command line of the user's is
    // kept. Hidden is dropped and repeated enabled lines become one. Keys that are missing go to
    // the end of the group, Path before X-GNOME-Autostart-enabled, and ahead of the blank line
    // that closes it. A missing group is put in before the first other group.
    const KeepCase cases[] = {
        {"switched off by hand, with a command line, a delay and a group of the user's",
         "# made by hand\n"
         "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Vigilo (mine)\n"
         "Exec=env QT_SCALE_FACTOR=1.5 /opt/vigilo/vigilo --hidden\n"
         "X-GNOME-Autostart-enabled=false\n"
         "X-GNOME-Autostart-Delay=30\n"
         "Comment=waits for the network\n"
         "\n"
         "[X-Mine Notes]\n"
         "Seen=yes\n",
         "# made by hand\n"
         "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Vigilo (mine)\n"
         "Exec=env QT_SCALE_FACTOR=1.5 /opt/vigilo/vigilo --hidden\n"
         "X-GNOME-Autostart-enabled=true\n"
         "X-GNOME-Autostart-Delay=30\n"
         "Comment=waits for the network\n"
         "@PATH@\n"
         "\n"
         "[X-Mine Notes]\n"
         "Seen=yes\n"},
        {"hidden, a plain Exec under another path, another folder",
         "[Desktop Entry]\nType=Application\nName=Vigilo\nExec=/usr/bin/vigilo\nHidden=true\n"
         "X-GNOME-Autostart-Delay=30\nPath=/old/folder\n",
         "[Desktop Entry]\nType=Application\nName=Vigilo\n@EXEC@\nX-GNOME-Autostart-Delay=30\n"
         "@PATH@\nX-GNOME-Autostart-enabled=true\n"},
        {"switched off twice, the second line overriding the first",
         "[Desktop Entry]\nType=Application\nName=Vigilo\nExec=vigilo --hidden\n"
         "X-GNOME-Autostart-enabled=false\nX-GNOME-Autostart-enabled=0\n",
         "[Desktop Entry]\nType=Application\nName=Vigilo\n@EXEC@\n"
         "X-GNOME-Autostart-enabled=true\n@PATH@\n"},
        {"no [Desktop Entry] group at all", "# notes\n[X-Mine]\nSeen=yes\n",
         "# notes\n[Desktop Entry]\nType=Application\nName=Vigilo\n@EXEC@\n@PATH@\n"
         "X-GNOME-Autostart-enabled=true\n[X-Mine]\nSeen=yes\n"},
        {"no line end at the end",
         "[Desktop Entry]\nType=Application\nName=Vigilo\nExec=vigilo\nX-GNOME-Autostart-Delay=5",
         "[Desktop Entry]\nType=Application\nName=Vigilo\n@EXEC@\nX-GNOME-Autostart-Delay=5\n"
         "@PATH@\nX-GNOME-Autostart-enabled=true\n"},
        // GLib reads a second group of the name into the first.
        {"switched off in a second [Desktop Entry] group",
         "[Desktop Entry]\nType=Application\nName=Vigilo\nExec=vigilo\n[Desktop Entry]\n"
         "X-GNOME-Autostart-enabled=false\nX-GNOME-Autostart-Delay=5\n",
         "[Desktop Entry]\nType=Application\nName=Vigilo\n@EXEC@\n@PATH@\n"
         "X-GNOME-Autostart-enabled=true\n[Desktop Entry]\nX-GNOME-Autostart-Delay=5\n",
         false},
    };
    // The order matters: the path is quoted first, the switch is added outside the quotes, and
    // only then is the whole line escaped as a string value. The escape before a quote in the path
    // thus ends up as two backslashes in the file.
    const std::string exec =
        "Exec=" + Text(StringValue(ExecArgument(QString::fromStdString(program_)) + " --hidden"));
    // Written without escaping, which fits this folder because its blanks lie inside the name and
    // it holds no backslash, tab or line end.
    const std::string path = "Path=" + std::filesystem::canonical(folder_).string();
    // Takes its text by value and changes the copy. The inner loop replaces a mark until none is
    // found, which ends because the inserted lines do not hold the marks themselves.
    auto expand = [&](std::string text) {
        for (const auto& [mark, line] :
             {std::pair{std::string("@EXEC@"), exec}, std::pair{std::string("@PATH@"), path}})
            for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
                text.replace(at, mark.size(), line);
        return text;
    };
    const AutostartEntry entry = Entry();
    ASSERT_TRUE(entry.available()) << Text(entry.unavailableReason());
    const std::string file = entry.file().toStdString();
    // Made here because the entry files are written by hand before TurnOn has had a chance to make
    // the folder.
    std::filesystem::create_directories(autostart_);
    for (const KeepCase& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases use the same file, so each one starts by replacing what the last one left.
        WriteFile(file, c.before);
        ASSERT_TRUE(entry.TurnOn().done);
        const std::string after = ReadFile(file).value_or("");
        // Compares the whole file, so a lost comment, a moved key or a changed blank line fails
        // just as a wrong value does.
        EXPECT_EQ(after, expand(c.after));
        EXPECT_TRUE(entry.enabled());
        if (c.validates) {
            EXPECT_EQ(ValidatorComplaints(file), "") << after;
        }
        // Turning it on again changes nothing more.
        ASSERT_TRUE(entry.TurnOn().done);
        // Without this, keys could pile up at the end of the group each time the user turns the
        // entry on.
        EXPECT_EQ(ReadFile(file).value_or(""), after);
        EXPECT_EQ(test::Entries(autostart_),
                  std::vector<std::string>{std::filesystem::path(file).filename().string()});
    }
}

// GLib's launcher, as GNOME's session uses it, runs the written entry: the
// stand-in program gets --hidden and starts in the data folder, although both
// paths are full of characters that need escaping.
TEST_F(AutostartFolder, GioLaunchRunsTheEntryInTheDataFolder) {
    const std::string gio = test::ChildProcess::Find("gio");
    ASSERT_FALSE(gio.empty()) << "gio is missing: tools/install-deps.sh installs libglib2.0-bin";
    const std::string record = root_.file("record");
    // The script writes to a ".part" file and then renames it, so the record appears only when it
    // is complete and the wait below cannot read half of it. pwd -P prints the folder with links
    // resolved, the same form canonical() gives.
    WriteFile(program_,
              "#!/bin/sh\n"
              "{ pwd -P; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$RECORD.part\"\n"
              "mv \"$RECORD.part\" \"$RECORD\"\n");
    // A newly written file has no execute permission, and the launcher could not start it.
    ASSERT_EQ(::chmod(program_.c_str(), 0755), 0);

    const AutostartEntry entry = Entry();
    ASSERT_TRUE(entry.TurnOn().done);
    // The program inherits its environment from gio, so RECORD set here is visible to the script.
    // HOME and XDG_CONFIG_HOME point into the temporary folder.
    const std::optional<std::string> launched = test::ChildProcess::Run(
        {gio, "launch", entry.file().toStdString()},
        {{"RECORD", record}, {"HOME", root_.file("home")}, {"XDG_CONFIG_HOME", config_}});
    ASSERT_TRUE(launched.has_value()) << "gio launch failed";

    // gio may return before the program it started has finished, so the record is awaited for up
    // to 20 seconds. On a timeout the check below fails with a text that says so.
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(20ms);
    // Exactly two lines: the data folder, taken from Path, and the single argument. A path split
    // at its blanks would have failed to start the script or added further lines.
    EXPECT_EQ(ReadFile(record).value_or("(the program never ran)"),
              std::filesystem::canonical(folder_).string() + "\n--hidden\n");
}

}  // namespace
}  // namespace vigilo::test
