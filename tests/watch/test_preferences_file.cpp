// vigilo.ini: what a text holds, what writing it keeps, and the file of a
// data folder as the program's run sees it: missing, damaged, kept private,
// and in a folder that cannot be written.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDateTime>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/MountNamespace.h"
#include "tests/support/OtherUser.h"
#include "tests/support/TempDir.h"
#include "watch/PreferencesFile.h"

namespace vigilo::test {
namespace {

// 2024-06-01 08:00 at UTC+3.
constexpr int64_t kMorning = 1717218000;

// One text and what reading it must give. Cases fill expected in the order hideOverFullScreen,
// sound, quietUntil, style, or by field name for the rest; an empty {} means every setting at its
// default.
struct ReadCase {
    const char* name;
    const char* text;
    Preferences expected;
    // How many complaints the text must cause, exactly. A key or section that is not known causes
    // none, so zero does not mean that every line was used.
    std::size_t problems;
};

class ReadingTest : public ::testing::TestWithParam<ReadCase> {};

// Compares the settings one by one, so a failure shows which setting went wrong. The muted topics
// are not compared here; MutedReadingTest has its own cases for them.
TEST_P(ReadingTest, TakesWhatItCanAndToldWhatItCannot) {
    const ReadCase& c = GetParam();
    const PreferencesText read = ReadPreferences(c.text);
    EXPECT_EQ(read.values.hideOverFullScreen, c.expected.hideOverFullScreen);
    EXPECT_EQ(read.values.sound, c.expected.sound);
    EXPECT_EQ(read.values.quietUntil, c.expected.quietUntil);
    EXPECT_EQ(read.values.style, c.expected.style);
    EXPECT_EQ(read.values.tellOutage, c.expected.tellOutage);
    EXPECT_EQ(read.values.screen, c.expected.screen);
    EXPECT_EQ(read.problems.size(), c.problems);
    // rfind with position 0 can match at the very start alone, so this demands that each message
    // begins with the file's name and a line, which is what a user needs to find the slip.
    for (const std::string& problem : read.problems)
        EXPECT_EQ(problem.rfind("vigilo.ini, line ", 0), 0u) << problem;
}

// The two dated texts name one moment: 08:00 at +03:00 and 05:00Z both give 1717218000. Accepted
// switches here are true, false, 0 and 1; "on", "never" and "maybe" each cost one problem and
// leave the default. Style words are matched by case, so "Desktop" is refused where "desktop" is
// taken. The last argument turns each case's name into part of the test's name, so names must be
// unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Texts, ReadingTest,
    ::testing::Values(
        ReadCase{"Empty", "", {}, 0},
        ReadCase{"EveryKey",
                 "[notices]\nhide-over-full-screen=false\nsound=true\n"
                 "do-not-disturb-until=2024-06-01T08:00:00+03:00\n",
                 {false, true, kMorning},
                 0},
        ReadCase{"SpacesCommentsAndCarriageReturns",
                 "; mine\r\n[ notices ]\r\n  sound = 1 \r\n# off\r\n",
                 {true, true, 0},
                 0},
        ReadCase{"TheSameMomentInUtc",
                 "[notices]\ndo-not-disturb-until=2024-06-01T05:00:00Z\n",
                 {true, false, kMorning},
                 0},
        ReadCase{"AnEmptyEndIsOff", "[notices]\ndo-not-disturb-until=\n", {}, 0},
        ReadCase{"KeysOfAnotherSectionAreNotOurs", "[other]\nsound=true\n", {}, 0},
        ReadCase{"KeysBeforeAnySectionAreNotOurs", "sound=true\n[notices]\n", {}, 0},
        ReadCase{"TheFirstOfTwoCounts", "[notices]\nsound=true\nsound=false\n", {true, true, 0}, 0},
        ReadCase{"BadValuesKeepTheirDefaults",
                 "[notices]\nhide-over-full-screen=maybe\nsound=yes please\n"
                 "do-not-disturb-until=tomorrow\n",
                 {},
                 3},
        ReadCase{"ABadValueSparesTheOthers",
                 "[notices]\nsound=on\nhide-over-full-screen=0\n",
                 {false, false, 0},
                 1},
        // Where notices show: the cards unless the desktop is chosen.
        ReadCase{"StyleCard", "[notices]\nstyle=card\n", {}, 0},
        ReadCase{"TellOutageOff", "[checker]\ntell-outage=false\n",
                 Preferences{.tellOutage = false}, 0},
        ReadCase{"TellOutageOnlyInItsSection", "[notices]\ntell-outage=false\n", {}, 0},
        ReadCase{"SoundOnlyInItsSection", "[checker]\nsound=true\n", {}, 0},
        ReadCase{"ABadTellOutageStaysOnWithALine", "[checker]\ntell-outage=never\n", {}, 1},
        ReadCase{"StyleDesktop",
                 "[notices]\nstyle=desktop\n",
                 {true, false, 0, NoticeStyle::Desktop},
                 0},
        ReadCase{"ABadStyleIsTheCardWithALine", "[notices]\nstyle=Desktop\n", {}, 1},
        ReadCase{"AnEmptyStyleIsTheCardWithALine", "[notices]\nstyle=\n", {}, 1},
        // The notices' screen: the two words, or any name; none is a slip.
        ReadCase{"ScreenPrimary", "[notices]\nscreen=primary\n", {}, 0},
        ReadCase{"ScreenPointer", "[notices]\nscreen=pointer\n", Preferences{.screen = "pointer"},
                 0},
        ReadCase{"ScreenByName", "[notices]\nscreen = HDMI-1 \r\n", Preferences{.screen = "HDMI-1"},
                 0},
        ReadCase{"ScreenByACyrillicName", "[notices]\nscreen=Монитор слева\n",
                 Preferences{.screen = "Монитор слева"}, 0},
        ReadCase{"AnEmptyScreenIsThePrimaryWithALine", "[notices]\nscreen=\n", {}, 1},
        ReadCase{"ScreenOfAnotherSectionIsNotOurs", "[window]\nscreen=DP-2\n", {}, 0},
        ReadCase{
            "AByteOrderMarkIsSkipped", "\xEF\xBB\xBF[notices]\nsound=true\n", {true, true, 0}, 0},
        ReadCase{"GarbageIsNoKey", "\x01\x02\xff\xfe[notices\n=true\nsound\n", {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// An end of "Не беспокоить" as files hold it, seen at kMorning: the menu's
// longest choice is under a day, so anything further is refused, told, and off.
struct EndCase {
    const char* name;
    std::string value;
    // Seconds since the epoch, or 0 where the end is refused and the quiet is off.
    int64_t expected;
    bool told;
};

// GoogleTest finds this overload by the argument's type and uses it when it prints a parameter;
// otherwise it would print the raw bytes of the struct.
void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.value;
}

class QuietEndTest : public ::testing::TestWithParam<EndCase> {};

// Hands the reader a fixed present moment, so that "a day ahead" is measured from kMorning and the
// outcome does not depend on the day the tests run.
TEST_P(QuietEndTest, AnEndMoreThanADayAheadIsRefused) {
    const EndCase& c = GetParam();
    const PreferencesText read =
        ReadPreferences("[notices]\ndo-not-disturb-until=" + c.value + "\n", kMorning);
    EXPECT_EQ(read.values.quietUntil, c.expected);
    // Has to be an ASSERT: the lines below index the first problem, which must exist by then.
    ASSERT_EQ(read.problems.size(), c.told ? 1u : 0u);
    if (c.told) {
        EXPECT_EQ(read.problems[0].rfind("vigilo.ini, line 2: ", 0), 0u);
    }
}

// The limit is exact and inclusive: kMorning + 86400 seconds is 2024-06-02 08:00 at UTC+3 and is
// taken, while 08:00:01 is refused. An end already past is neither refused nor reset to 0:
// 2020-01-01 comes back as 1577836800 with no problem told.
INSTANTIATE_TEST_SUITE_P(
    Ends, QuietEndTest,
    ::testing::Values(EndCase{"FarFuture", "9999-12-31T23:59:59", 0, true},
                      EndCase{"DateOnly", "2030-01-01", 0, true},
                      EndCase{"Hour24", "2030-01-01T24:00:00", 0, true},
                      EndCase{"Year10000", "10000-01-01T00:00:00", 0, true},
                      EndCase{"ADayAheadIsTaken", "2024-06-02T08:00:00+03:00", kMorning + 24 * 3600,
                              false},
                      EndCase{"ASecondMoreIsNot", "2024-06-02T08:00:01+03:00", 0, true},
                      EndCase{"AnEndGoneByIsKept", "2020-01-01T00:00:00Z", 1577836800, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The former text holds sound twice. The value is written over the first, which is the one the
// reader obeys, and the second line is dropped, so no stale duplicate is left. Missing keys join
// the end of their section, before the blank line that parts it from the next, and a missing
// section goes to the end of the text.
TEST(PreferencesWriting, KeepsWhatItDoesNotKnowAndReplacesWhatItDoes) {
    const std::string former =
        "; written by hand\n"
        "[notices]\n"
        "sound=false\n"
        "volume=loud\n"
        "sound=true\n"
        "\n"
        "[window]\n"
        "width=800\n";
    Preferences values;
    values.sound = true;
    values.quietUntil = kMorning;
    const std::string text = WritePreferences(former, values);
    // The expected end of the quiet is built with the machine's own offset at that moment, because
    // the writer uses local time with an explicit offset. A literal such as +03:00 would pass in
    // one time zone and fail in others.
    EXPECT_EQ(text,
              "; written by hand\n"
              "[notices]\n"
              "sound=true\n"
              "volume=loud\n"
              "hide-over-full-screen=true\n"
              "do-not-disturb-until=" +
                  QDateTime::fromSecsSinceEpoch(kMorning)
                      .toOffsetFromUtc(QDateTime::fromSecsSinceEpoch(kMorning).offsetFromUtc())
                      .toString(Qt::ISODate)
                      .toStdString() +
                  "\n"
                  "style=card\n"
                  "\n"
                  "[window]\n"
                  "width=800\n"
                  "\n"
                  "[checker]\n"
                  "tell-outage=true\n");
    // Reading back closes the loop: the moment must survive its trip through text, whichever
    // offset it was written with.
    const PreferencesText back = ReadPreferences(text);
    EXPECT_EQ(back.values, values);
    EXPECT_TRUE(back.problems.empty());
}

TEST(PreferencesWriting, MakesTheSectionWhereThereIsNone) {
    Preferences values;
    values.hideOverFullScreen = false;
    // The former text has no newline at its end. One must be added before the new section, or
    // "width=800" and "[notices]" would run together on one line.
    EXPECT_EQ(WritePreferences("[window]\nwidth=800", values),
              "[window]\nwidth=800\n\n[notices]\nhide-over-full-screen=false\nsound=false\n"
              "do-not-disturb-until=\nstyle=card\n\n[checker]\ntell-outage=true\n");
    // With nothing before it the first section gets no blank line above; the blank line appears
    // just between sections.
    EXPECT_EQ(WritePreferences("", {}),
              "[notices]\nhide-over-full-screen=true\nsound=false\ndo-not-disturb-until=\n"
              "style=card\n\n[checker]\ntell-outage=true\n");
    Preferences desktop;
    desktop.style = NoticeStyle::Desktop;
    // The values passed in win over the text: sound=true turns into false because desktop leaves
    // sound at its default. Keys already there keep their places, and the missing ones follow.
    EXPECT_EQ(WritePreferences("[notices]\nstyle=card\nsound=true\n", desktop),
              "[notices]\nstyle=desktop\nsound=false\nhide-over-full-screen=true\n"
              "do-not-disturb-until=\n\n[checker]\ntell-outage=true\n");
    EXPECT_EQ(ReadPreferences(WritePreferences("", desktop)).values, desktop);
}

// The topics under "Без уведомлений": what a text's "muted" holds, each bad
// item told on its own line and left out while the good ones stand.
struct MutedCase {
    const char* name;
    // What stands after "muted=", with commas between items and each item written as
    // number/section.
    const char* value;
    // A TopicKey pairs the topic's number with its section, so "1345/16" is {1345, 16}. Being a
    // set, it holds a repeated item once and in sorted order.
    std::set<TopicKey> expected;
    std::size_t problems;
};

class MutedReadingTest : public ::testing::TestWithParam<MutedCase> {};

TEST_P(MutedReadingTest, TakesEachGoodItemAndTellsEachBadOne) {
    const MutedCase& c = GetParam();
    const PreferencesText read =
        ReadPreferences(std::string("[notices]\nsound=true\nmuted=") + c.value + "\n");
    EXPECT_EQ(read.values.muted, c.expected);
    EXPECT_TRUE(read.values.sound) << "a bad item spares the other keys";
    // Bad items share one line of the file, but each is told separately, so the count is that of
    // bad items and not of bad lines.
    ASSERT_EQ(read.problems.size(), c.problems);
    for (const std::string& problem : read.problems)
        EXPECT_EQ(problem.rfind("vigilo.ini, line 3: ", 0), 0u) << problem;
}

// Both numbers must fit 32 bits: 4294967295 is the largest taken, and 4294967296 is refused. In
// BadItemsAreLeftOut eight of ten items fail, among them a zero number, a missing half and a third
// part, while 7/1 and 9/1 stand. Nothing between two commas is passed over without a problem.
INSTANTIATE_TEST_SUITE_P(
    Items, MutedReadingTest,
    ::testing::Values(
        MutedCase{"None", "", {}, 0}, MutedCase{"One", "1345/16", {{1345, 16}}, 0},
        MutedCase{"SeveralWithSpaces",
                  " 1345 / 16 ,90012/6,  2207/19 ",
                  {{1345, 16}, {90012, 6}, {2207, 19}},
                  0},
        MutedCase{"OneTopicInTwoSections", "7/1, 7/2", {{7, 1}, {7, 2}}, 0},
        MutedCase{"TwiceTheSameIsOnce", "7/1,7/1", {{7, 1}}, 0},
        MutedCase{"EmptyItemsAreNoItems", ",7/1,,", {{7, 1}}, 0},
        MutedCase{"TheLargestNumbers", "4294967295/4294967295", {{4294967295u, 4294967295u}}, 0},
        MutedCase{"BadItemsAreLeftOut",
                  "7/1, 12, x/3, 5/, /5, 0/3, -4/2, 4294967296/1, 8/2/3, 9/1",
                  {{7, 1}, {9, 1}},
                  8},
        MutedCase{"ASignOrAFractionIsNoNumber", "+7/1, 7.0/1, 7/1e2", {}, 3},
        MutedCase{"Garbage", "\xff\xfe/\x01", {}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PreferencesWriting, TheMutedKeyIsWrittenOnlyOnceATopicIsMuted) {
    Preferences muted;
    // Given with the larger number first on purpose: the set sorts by number, so 1345/16 must come
    // out ahead of 90012/6.
    muted.muted = {{90012, 6}, {1345, 16}};
    // Added to the section, in order of number then section.
    const std::string text = WritePreferences("[notices]\nsound=true\n", muted);
    EXPECT_EQ(text,
              "[notices]\nsound=false\nhide-over-full-screen=true\ndo-not-disturb-until=\n"
              "style=card\nmuted=1345/16, 90012/6\n\n[checker]\ntell-outage=true\n");
    EXPECT_EQ(ReadPreferences(text).values, muted);
    // The last topic unmuted: the key stays, empty, where it stands.
    EXPECT_EQ(WritePreferences("[notices]\nmuted=1345/16\nsound=true\n", {}),
              "[notices]\nmuted=\nsound=false\nhide-over-full-screen=true\n"
              "do-not-disturb-until=\nstyle=card\n\n[checker]\ntell-outage=true\n");
    // A bad item goes with the next write; the good ones stay.
    Preferences one;
    one.muted = {{7, 1}};
    // Feeds the reader's result straight to the writer. The word "seven" did not become a topic,
    // so nothing of it is left to write, and the line is rewritten from the good item alone.
    EXPECT_EQ(WritePreferences("[notices]\nmuted=7/1, seven\n",
                               ReadPreferences("[notices]\nmuted=7/1, seven\n").values),
              "[notices]\nmuted=7/1\nhide-over-full-screen=true\nsound=false\n"
              "do-not-disturb-until=\nstyle=card\n\n[checker]\ntell-outage=true\n");
    EXPECT_EQ(ReadPreferences("[notices]\nmuted=7/1, seven\n").values, one);
}

// The screen's line appears once a screen is chosen, is replaced where it
// stands, and stays (as "primary") once the primary is chosen again.
TEST(PreferencesWriting, TheScreenLineComesWithAChoice) {
    Preferences named;
    named.screen = "DP-2";
    // With a named screen the line is added after style. The earlier tests, whose values hold the
    // default screen, show that no screen line is added for it to a text that lacks one.
    const std::string written = WritePreferences("", named);
    EXPECT_EQ(written,
              "[notices]\nhide-over-full-screen=true\nsound=false\ndo-not-disturb-until=\n"
              "style=card\nscreen=DP-2\n\n[checker]\ntell-outage=true\n");
    EXPECT_EQ(ReadPreferences(written).values, named);
    // Default values against a text that already names a screen: the line has to change to
    // "primary" rather than stay, or the old choice of DP-2 would come back at the next read.
    EXPECT_EQ(WritePreferences("[notices]\nscreen=DP-2\nsound=false\n", Preferences{}),
              "[notices]\nscreen=primary\nsound=false\nhide-over-full-screen=true\n"
              "do-not-disturb-until=\nstyle=card\n\n[checker]\ntell-outage=true\n");
    Preferences pointer;
    pointer.screen = kPointerScreen;
    EXPECT_EQ(ReadPreferences(WritePreferences("[notices]\nscreen=DP-2\n", pointer)).values,
              pointer);
}

// Gives each test an empty folder and collects the warnings of the stores opened on it. Opening a
// second store on the same folder stands for a restart, since what the first one held in memory is
// not passed on, just the file.
class PreferencesFolder : public ::testing::Test {
protected:
    // The callback holds a pointer to the fixture, so a store must not outlive the test. Warnings
    // of all stores opened here gather in one list, in the order they were told.
    PreferencesStore Open() {
        return PreferencesStore(dir_.path(),
                                [this](const std::string& w) { warnings_.push_back(w); });
    }
    std::string File() const { return dir_.file("vigilo.ini"); }

    TempDir dir_;
    std::vector<std::string> warnings_;
};

TEST_F(PreferencesFolder, AMissingFileIsAllDefaultsAndIsMadeOnlyByAChange) {
    PreferencesStore store = Open();
    EXPECT_EQ(store.values(), Preferences{});
    // Choosing what holds already writes nothing.
    EXPECT_TRUE(store.Change(Preferences{}));
    // An absent file reads as no value, which is not the same as an empty file: the unchanged
    // choice must not create even that.
    EXPECT_FALSE(ReadFile(File()).has_value());
    EXPECT_TRUE(warnings_.empty());

    Preferences quiet;
    quiet.quietUntil = kMorning;
    ASSERT_TRUE(store.Change(quiet));
    // The word struct is needed because a function named stat hides the type of the same name.
    struct stat info {};
    ASSERT_EQ(::stat(File().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the file is the user's alone";
    EXPECT_EQ(Open().values(), quiet) << "the end of the quiet survives a restart";
}

TEST_F(PreferencesFolder, ADamagedFileGivesDefaultsWithALineForEachBadValue) {
    WriteFile(File(), "[notices]\nsound=\xff\xfe\nhide-over-full-screen=nope\nfoo=bar\n");
    PreferencesStore store = Open();
    EXPECT_EQ(store.values(), Preferences{});
    ASSERT_EQ(warnings_.size(), 2u);
    EXPECT_NE(warnings_[0].find("line 2"), std::string::npos) << warnings_[0];
    EXPECT_NE(warnings_[1].find("line 3"), std::string::npos) << warnings_[1];

    // The next change writes good values and keeps the unknown key.
    Preferences sound;
    sound.sound = true;
    // The bad lines are replaced by good values, including the one for hide-over-full-screen,
    // which this change did not touch. The text read afterwards therefore has no problems left.
    ASSERT_TRUE(store.Change(sound));
    const std::string text = ReadFile(File()).value_or("");
    EXPECT_NE(text.find("foo=bar\n"), std::string::npos) << text;
    EXPECT_EQ(ReadPreferences(text).values, sound);
    EXPECT_TRUE(ReadPreferences(text).problems.empty()) << text;
}

TEST_F(PreferencesFolder, MutedTopicsSurviveARestartAndTheLastOneForgottenLeavesNone) {
    {
        // The inner block ends this store before the next is opened, so the topics can reach the
        // second one through the file alone.
        PreferencesStore store = Open();
        Preferences muted;
        muted.muted = {{1345, 16}, {2207, 19}};
        ASSERT_TRUE(store.Change(muted));
    }
    PreferencesStore again = Open();
    // The outer parentheses keep the commas inside the braces from being taken for separators of
    // the macro's arguments.
    EXPECT_EQ(again.values().muted, (std::set<TopicKey>{{1345, 16}, {2207, 19}}));
    // Starts from a copy of the current values, because Change takes the complete set of choices:
    // a fresh Preferences would also reset every other setting to its default.
    Preferences fewer = again.values();
    fewer.muted.erase({1345, 16});
    ASSERT_TRUE(again.Change(fewer));
    EXPECT_EQ(Open().values().muted, (std::set<TopicKey>{{2207, 19}}));
    fewer.muted.clear();
    ASSERT_TRUE(again.Change(fewer));
    EXPECT_TRUE(Open().values().muted.empty());
    EXPECT_TRUE(warnings_.empty());
}

TEST_F(PreferencesFolder, LinesAddedByAnotherHandMeanwhileAreKept) {
    // Opened while there is no file. The line written next is unknown to this store, so Change has
    // to take the file's text as it is at that moment; writing from what was seen at opening would
    // lose colour=green.
    PreferencesStore store = Open();
    WriteFile(File(), "[notices]\ncolour=green\n");
    Preferences sound;
    sound.sound = true;
    ASSERT_TRUE(store.Change(sound));
    EXPECT_NE(ReadFile(File()).value_or("").find("colour=green\n"), std::string::npos);
}

TEST_F(PreferencesFolder, AFileThatIsNoFileIsToldAndTheDefaultsStand) {
    // A folder under the file's name exists but cannot be read as a file, which tells this case
    // from a missing file, where no warning is given.
    ASSERT_EQ(::mkdir(File().c_str(), 0700), 0);
    PreferencesStore store = Open();
    EXPECT_EQ(store.values(), Preferences{});
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_NE(warnings_[0].find("cannot read vigilo.ini"), std::string::npos) << warnings_[0];
}

// In a folder nobody may write, even root: the choices hold for the run, and
// the user hears of the failure once, not at every choice.
TEST_F(PreferencesFolder, AReadOnlyFolderKeepsTheChoicesForTheRunWithOneWarning) {
    // The lambda packs what it saw into one string, since the run hands back a report. For each of
    // two changes it notes 'w' if Change said it was written and 'h' if the value holds in memory,
    // and then adds the count of warnings and the first of them.
    const ReadOnlyRun run = RunWithFolderReadOnly(dir_.path(), [this] {
        PreferencesStore store = Open();
        Preferences sound;
        sound.sound = true;
        Preferences quiet = sound;
        // The second choice must differ from the first, because a change to what already holds
        // writes nothing and so would not try the folder again.
        quiet.quietUntil = kMorning;
        std::string report;
        report += store.Change(sound) ? 'w' : '-';
        report += store.values() == sound ? 'h' : '-';
        report += store.Change(quiet) ? 'w' : '-';
        report += store.values() == quiet ? 'h' : '-';
        report += std::to_string(warnings_.size()) + "|" +
                  (warnings_.empty() ? std::string() : warnings_.front());
        return report;
    });
    if (run.unsupported) GTEST_SKIP() << "no mount namespace on this system";
    ASSERT_TRUE(run.done);
    const std::string& report = run.report;
    // Reads as: not written, held, not written, held, one warning. A second warning would turn the
    // 1 into a 2.
    EXPECT_EQ(report.substr(0, 6), "-h-h1|") << report;
    EXPECT_NE(report.find("cannot write vigilo.ini"), std::string::npos) << report;
    EXPECT_FALSE(ReadFile(File()).has_value());
}

TEST(PreferencesWriting, EachKeyGoesToItsOwnSection) {
    Preferences quiet;
    quiet.tellOutage = false;
    // Both sections there, in either order; missing keys join their own.
    EXPECT_EQ(WritePreferences("[checker]\n; mine\n\n[notices]\nsound=true\n", quiet),
              "[checker]\n; mine\ntell-outage=false\n\n[notices]\nsound=false\n"
              "hide-over-full-screen=true\ndo-not-disturb-until=\nstyle=card\n");
    EXPECT_EQ(WritePreferences("[notices]\nstyle=card\n[checker]\ntell-outage=true\n", quiet),
              "[notices]\nstyle=card\nhide-over-full-screen=true\nsound=false\n"
              "do-not-disturb-until=\n[checker]\ntell-outage=false\n");
    EXPECT_EQ(ReadPreferences(WritePreferences("", quiet)).values, quiet);
}

TEST(PreferencesWriting, AByteOrderMarkLeavesOneSection) {
    Preferences sound;
    sound.sound = true;
    // The three bytes of the mark stand before the bracket. Unless the writer looks past them, it
    // would not recognise the header and would add a second [notices] at the end; the mark itself
    // must remain at the start of the text.
    const std::string text = WritePreferences("\xEF\xBB\xBF[notices]\nsound=false\n", sound);
    EXPECT_EQ(text,
              "\xEF\xBB\xBF[notices]\nsound=true\nhide-over-full-screen=true\n"
              "do-not-disturb-until=\nstyle=card\n\n[checker]\ntell-outage=true\n");
}

// Files in a data folder that the reader cannot take as they are. Tests run
// as root, who reads a file of mode 000 all the same: that case shows the
// rule for the mode the new file gets; a file no reader takes is the huge one.
struct FolderCase {
    const char* name;
    // A std::string and not a C string, because one case holds a NUL byte that must reach the
    // file.
    std::string content;
    unsigned mode;
    bool keptAside;  // unreadable: moved to vigilo.ini.bad, never written over
};

// Prints the name alone: one case's content is over ten megabytes and would flood the output of a
// failure.
void PrintTo(const FolderCase& c, std::ostream* os) {
    *os << c.name;
}

// Adds the parameter to the existing fixture through WithParamInterface. TestWithParam would bring
// a second ::testing::Test base and make the class ambiguous.
class PreferencesFolderCases : public PreferencesFolder,
                               public ::testing::WithParamInterface<FolderCase> {};

TEST_P(PreferencesFolderCases, TheUsersLinesAreNeverLostAndTheNewFileStaysTheirs) {
    const FolderCase& c = GetParam();
    WriteFile(File(), c.content);
    ASSERT_EQ(::chmod(File().c_str(), c.mode), 0);
    PreferencesStore store = Open();
    // None of the contents sets a known key, so the defaults are right both for a file that was
    // read and for one that was moved away.
    EXPECT_EQ(store.values(), Preferences{});
    Preferences sound;
    sound.sound = true;
    ASSERT_TRUE(store.Change(sound));

    const std::string text = ReadFile(File()).value_or("");
    EXPECT_EQ(ReadPreferences(text).values, sound) << text;
    struct stat info {};
    ASSERT_EQ(::stat(File().c_str(), &info), 0);
    // Checks just the owner's two bits. A file of mode 0 must not pass its mode on, or the user
    // would be shut out of the new settings.
    EXPECT_EQ(info.st_mode & 0600, 0600u) << "the user may read and write it";
    if (c.keptAside) {
        EXPECT_EQ(ReadFile(dir_.file("vigilo.ini.bad")), c.content);
        ASSERT_FALSE(warnings_.empty());
        EXPECT_NE(warnings_[0].find("kept aside as vigilo.ini.bad"), std::string::npos)
            << warnings_[0];
    } else {
        EXPECT_FALSE(ReadFile(dir_.file("vigilo.ini.bad")).has_value());
        // What was there stays in the new file.
        const std::string kept = c.content.substr(c.content.find("\n") + 1);
        EXPECT_NE(text.find(kept.substr(0, kept.find('\n'))), std::string::npos) << text;
    }
}

// The binary content gives its length, 18, because the constructor would otherwise stop at the
// NUL: nine bytes for "[window]" with its newline and nine for the line after it. Huge holds 10 <<
// 20, or 10485760, letters on one line.
INSTANTIATE_TEST_SUITE_P(
    Files, PreferencesFolderCases,
    ::testing::Values(
        FolderCase{"Huge", "[notices]\n; mine\n" + std::string(10 << 20, 'x') + "\n", 0600, true},
        FolderCase{"ModeZero", "[notices]\n; mine\n", 0, false},
        FolderCase{"Binary", std::string("[window]\n\x01\x00\x1b[2J\xff\xfe\n", 18), 0644, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PreferencesFolder, ASecondUnreadableFileTakesTheNextBadName) {
    WriteFile(dir_.file("vigilo.ini.bad"), "earlier");
    // Two megabytes of newlines hold nothing wrong but their size, and that is enough. The file is
    // moved when the store opens, before any change, as the warning checked below shows.
    WriteFile(File(), std::string(2 << 20, '\n'));
    PreferencesStore store = Open();
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_NE(warnings_[0].find("kept aside as vigilo.ini.bad.1"), std::string::npos)
        << warnings_[0];
    EXPECT_EQ(ReadFile(dir_.file("vigilo.ini.bad")), "earlier");
    EXPECT_EQ(ReadFile(dir_.file("vigilo.ini.bad.1")).value_or("").size(), 2u << 20);
}

// Mode 000 as a user who is not root sees it: the file cannot be read, so it
// is kept aside, and the new file is one its user may read and write. The
// store runs in a child process that has become a second user.
TEST_F(PreferencesFolder, AFileItsUserCannotReadIsKeptAsideNotWrittenOver) {
    OtherUser user;
    if (!user.available()) GTEST_SKIP() << user.reason();
    const std::string mine = "[notices]\n; mine\nsound=true\n";
    WriteFile(File(), mine);
    ASSERT_EQ(::chmod(File().c_str(), 0), 0);
    // The folder must belong to the second user too: renaming the old file and creating the new
    // one need write permission on the folder, not on the file.
    ASSERT_TRUE(user.Own(dir_.path()));
    ASSERT_TRUE(user.Own(File()));

    // A process that has given up root cannot take it back, so the switch of user happens in a
    // child and the parent stays able to check the results.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: after setuid the process would no longer be permitted to change
        // its group. Exit code 2 says that the switch itself failed.
        if (::setgid(user.gid()) != 0 || ::setuid(user.uid()) != 0) ::_exit(2);
        // As that user: not readable, so not read (the defaults stand) and
        // not written over.
        std::vector<std::string> told;
        PreferencesStore store(dir_.path(), [&](const std::string& w) { told.push_back(w); });
        Preferences hidden;
        // Differs both from the defaults, so that the change is really written, and from the
        // sound=true in the hidden file, which would show up in values() had it been read.
        hidden.hideOverFullScreen = false;
        const bool defaults = store.values() == Preferences{};
        const bool changed = store.Change(hidden);
        const bool toldAside =
            told.size() == 1 && told[0].find("kept aside as vigilo.ini.bad") != std::string::npos;
        // Each failed check adds its own bit to the exit code, so 24 means not written and not
        // told. The child leaves by _exit, which skips destructors and exit handlers; otherwise it
        // could clear up the folder that the parent has yet to look at.
        const bool readable = ReadFile(File()).has_value();
        ::_exit((defaults ? 0 : 4) | (changed ? 0 : 8) | (toldAside ? 0 : 16) |
                (readable ? 0 : 32));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit code, so this must hold before the code below is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "4: read anyway, 8: not written, 16: not told as kept aside, 32: new file unreadable";
    EXPECT_EQ(ReadFile(dir_.file("vigilo.ini.bad")), mine) << "the user's lines are kept";
    struct stat info {};
    ASSERT_EQ(::stat(File().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_FALSE(ReadPreferences(ReadFile(File()).value_or("")).values.hideOverFullScreen);
}

// A file that grew past reading while the program ran is kept aside too.
TEST_F(PreferencesFolder, AFileThatBecameUnreadableIsKeptAsideAtTheChange) {
    PreferencesStore store = Open();
    // All but the header is one comment line of 2097152 semicolons, so size is again the reason
    // for refusal.
    const std::string huge = "[notices]\n" + std::string(2 << 20, ';') + "\n";
    WriteFile(File(), huge);
    Preferences sound;
    sound.sound = true;
    // The store opened before the huge file was there, so it is Change that must notice it and
    // move it away before writing.
    ASSERT_TRUE(store.Change(sound));
    EXPECT_EQ(ReadFile(dir_.file("vigilo.ini.bad")), huge);
    EXPECT_EQ(ReadPreferences(ReadFile(File()).value_or("")).values, sound);
}

}  // namespace
}  // namespace vigilo::test
