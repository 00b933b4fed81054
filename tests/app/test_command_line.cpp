// The command line, read before the application object exists: our own
// options, Qt's options passed over with their values, and refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/CommandLine.h"

namespace vigilo::test {

// Names in failure messages instead of bytes.
void PrintTo(CommandLine::Action action, std::ostream* out) {
    constexpr const char* kNames[] = {"Run", "ShowHelp", "ShowVersion", "Refuse"};
    *out << kNames[static_cast<int>(action)];
}

namespace {

using Action = CommandLine::Action;

// One row of the table below. The hidden field is compared only when the action is not Refuse, and
// errorPart only when it is, so the unused one is just a filler.
struct LineCase {
    std::vector<const char*> args;  // after the program's name
    Action action;
    bool hidden;
    const char* errorPart;  // for Refuse: a part of the error line
};

// Puts a program name in front, because argument reading starts after argv[0]. Unlike the argv of
// main, this array has no null pointer at its end, so the count passed with it is the only bound.
CommandLine Read(const std::vector<const char*>& args) {
    std::vector<const char*> argv = {"vigilo"};
    argv.insert(argv.end(), args.begin(), args.end());
    return ReadCommandLine(static_cast<int>(argv.size()), argv.data());
}

// Runs all rows in one test: a failed EXPECT lets the later rows go on, while the ASSERT in the
// list-file branch ends the whole test.
TEST(CommandLine, ReadsOurOptionsAndPassesQtsOver) {
    const LineCase cases[] = {
        {{}, Action::Run, false, ""},
        {{"--hidden"}, Action::Run, true, ""},
        {{"--help"}, Action::ShowHelp, false, ""},
        {{"-h"}, Action::ShowHelp, false, ""},
        {{"--version"}, Action::ShowVersion, false, ""},
        {{"--version", "--help"}, Action::ShowHelp, false, ""},
        {{"--hidden", "--version"}, Action::ShowVersion, true, ""},
        // Qt's options with their values, in both of the spellings Qt takes.
        {{"-platform", "offscreen"}, Action::Run, false, ""},
        {{"--platform", "offscreen", "--hidden"}, Action::Run, true, ""},
        {{"-display", ":5", "-style=Fusion", "-reverse", "-name", "v"}, Action::Run, false, ""},
        {{"-style", "Fusion", "--stylesheet=a.qss", "-qwindowgeometry", "10x10+0+0"},
         Action::Run,
         false,
         ""},
        {{"-session", "1a2b_3c", "-nograb", "-qmljsdebugger=port:1234"}, Action::Run, false, ""},
        // The value of a Qt option is never read as an option of ours.
        {{"-title", "--help"}, Action::Run, false, ""},
        {{"-geometry", "--bogus", "--hidden"}, Action::Run, true, ""},
        // Refusals: the first one found is reported, and it wins over --help.
        {{"--bogus"}, Action::Refuse, false, "unknown option '--bogus'"},
        {{"--help", "--bogus"}, Action::Refuse, false, "unknown option '--bogus'"},
        {{"--bogus", "--version"}, Action::Refuse, false, "unknown option '--bogus'"},
        {{"-hidden"}, Action::Refuse, false, "unknown option '-hidden'"},
        {{"--hidden=yes"}, Action::Refuse, false, "unknown option '--hidden=yes'"},
        {{"-v"}, Action::Refuse, false, "unknown option '-v'"},
        {{"--"}, Action::Refuse, false, "unknown option '--'"},
        {{"-platform"}, Action::Refuse, false, "option '-platform' needs a value"},
        {{"--hidden", "-display"}, Action::Refuse, false, "option '-display' needs a value"},
        {{"topic.txt"}, Action::Refuse, false, "unexpected argument 'topic.txt'"},
        {{"-"}, Action::Refuse, false, "unexpected argument '-'"},
        {{""}, Action::Refuse, false, "unexpected argument ''"},
        // The list commands take the next argument as their file, whatever it looks like.
        {{"--export", "list.txt"}, Action::ExportList, false, ""},
        {{"--import", "--hidden"}, Action::ImportList, false, ""},
        {{"--hidden", "--import", "a b.txt", "-platform", "offscreen"},
         Action::ImportList,
         true,
         ""},
        {{"--export", "list.txt", "--help"}, Action::ShowHelp, false, ""},
        {{"--export"}, Action::Refuse, false, "option '--export' needs a file"},
        {{"--import", ""}, Action::Refuse, false, "option '--import' needs a file"},
        {{"--export", "a", "--import", "b"}, Action::Refuse, false, "only one of"},
        {{"--import", "a", "--import", "b"}, Action::Refuse, false, "only one of"},
        {{"--export=list.txt"}, Action::Refuse, false, "unknown option '--export=list.txt'"},
    };
    for (const LineCase& c : cases) {
        // Brackets keep the borders of each argument visible in a failure: the row with one empty
        // argument shows as "vigilo []", and "a b.txt" as a single item.
        std::string shown;
        for (const char* arg : c.args) shown += std::string(" [") + arg + "]";
        SCOPED_TRACE("vigilo" + shown);
        const CommandLine line = Read(c.args);
        EXPECT_EQ(line.action, c.action);
        // Goes by the expected action, so the row with --export, list.txt and --help, which ends
        // in ShowHelp, has no check of its file.
        if (c.action == Action::ExportList || c.action == Action::ImportList) {
            // The file is the argument after the option.
            const auto option = std::find_if(c.args.begin(), c.args.end(), [](const char* arg) {
                // Wrapping in string_view compares the characters; a bare == on two const char*
                // would compare addresses. The first match counts: for --import followed by
                // --hidden the expected file is "--hidden".
                return std::string_view(arg) == "--export" || std::string_view(arg) == "--import";
            });
            // Guards the dereference below: a row that expects a list action must have an argument
            // after the option.
            ASSERT_NE(option + 1, c.args.end());
            EXPECT_EQ(line.listFile, *(option + 1));
        }
        // A refusal leaves hidden unchecked: the row with --hidden and a bare -display says false,
        // though --hidden comes first in it.
        if (c.action != Action::Refuse) {
            EXPECT_EQ(line.hidden, c.hidden);
            EXPECT_EQ(line.error, "");
            continue;
        }
        // A Refuse row needs a non-empty errorPart, since find matches an empty string in any
        // text.
        EXPECT_NE(line.error.find(c.errorPart), std::string::npos) << line.error;
        EXPECT_EQ(line.error.find('\n'), std::string::npos) << "one line";
    }
}

// What a stream received, read back from its temporary file.
std::string Contents(std::FILE* file) {
    // The stream was last written to, so it is flushed and moved back to the start before reading;
    // without the rewind, reading would begin after the text just written.
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[4096];
    // Reads until fread returns 0. The buffer gets no terminating zero, so append takes the count:
    // 5000 bytes would arrive as 4096, then 904.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, n);
    return text;
}

// What answering left behind. An empty status means there was nothing to answer and the program
// should go on to run, as with --hidden alone.
struct Answer {
    std::optional<int> status;
    std::string out, err;
};

// Gives each stream its own temporary file, so a text sent to the wrong one shows up. Both are
// read before fclose, which deletes a tmpfile.
Answer AnswerTo(const std::vector<const char*>& args) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Answer answer;
    answer.status = AnswerCommandLine(Read(args), out, err);
    answer.out = Contents(out);
    answer.err = Contents(err);
    std::fclose(out);
    std::fclose(err);
    return answer;
}

TEST(CommandLine, AnswersOnTheRightStreamWithTheRightStatus) {
    const Answer run = AnswerTo({"--hidden"});
    EXPECT_EQ(run.status, std::nullopt);
    // Joining the two checks at once that neither stream got anything.
    EXPECT_EQ(run.out + run.err, "");

    const Answer version = AnswerTo({"--version"});
    EXPECT_EQ(version.status, 0);
    // The version macro must expand to a string literal, because it is joined to its neighbours at
    // compile time.
    EXPECT_EQ(version.out, "vigilo " VIGILO_VERSION "\n");
    EXPECT_EQ(version.err, "");

    const Answer help = AnswerTo({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, UsageText());
    EXPECT_EQ(help.err, "");

    const Answer refused = AnswerTo({"--bogus"});
    // Status 2 marks a refused command line, apart from the 1 expected below when the output
    // cannot be written.
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    // Compares the whole line, with the program's name and the pointer to --help around it, where
    // the table looks only for a part.
    EXPECT_EQ(refused.err, "vigilo: unknown option '--bogus' (vigilo --help lists the options)\n");
}

TEST(CommandLine, OutputThatCannotBeWrittenIsAFailure) {
    // On Linux this device opens normally but fails every write with "no space left". Short text
    // may first sit in the stdio buffer, so the failure can surface only at a flush, and the
    // status has to take that into account.
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    for (const char* option : {"--help", "--version"})
        EXPECT_EQ(AnswerCommandLine(Read({option}), full, stderr), 1) << option;
    std::fclose(full);
}

}  // namespace
}  // namespace vigilo::test
