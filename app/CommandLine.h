#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace vigilo {

// What the command line asks for. It is read before the application object
// exists, so that --help, --version and a mistake touch neither the display
// nor any file.
struct CommandLine {
    enum class Action {
        Run,          // start the program
        ShowHelp,     // print the usage on stdout, end with 0
        ShowVersion,  // print "vigilo <version>" on stdout, end with 0
        Refuse,       // print error on stderr, end with 2
        ExportList,   // write the watch list to listFile, end (no display needed)
        ImportList    // add the topics of listFile, end (no display needed)
    };
    Action action = Action::Run;
    // --hidden: start with the tray icon only, no main window.
    bool hidden = false;
    // --export FILE, --import FILE: the list file, as the system names it.
    std::string listFile;
    // For Refuse: one line, without the program's name or a line end.
    std::string error;
};

// The project's version, as CMake's project() gives it ("0.41").
const char* ProgramVersion();

// Reads argv[1..argc-1]. Our own options are GNU style (--hidden, --help or
// -h, --version, --export FILE, --import FILE; only one of the last two);
// Qt's own options (-platform NAME, -display NAME, -style=NAME,
// -reverse, ..., also spelt with two dashes as Qt allows) are passed over,
// value included, and left in argv for QApplication. Anything else is refused.
// A refusal wins over --help, and --help over --version.
CommandLine ReadCommandLine(int argc, const char* const* argv);

// Carries out ShowHelp, ShowVersion and Refuse on these streams and gives the
// exit status (1 when out cannot take the text); nothing for Run and the
// list commands.
std::optional<int> AnswerCommandLine(const CommandLine& line, std::FILE* out = stdout,
                                     std::FILE* err = stderr);

// The usage that --help prints, in Russian and in English.
std::string UsageText();

}  // namespace vigilo
