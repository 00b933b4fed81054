/*
 * Turns argv into a CommandLine and answers the kinds that need no running program.
 * ReadCommandLine checks the arguments from left to right and steps over Qt's own options; it
 * neither prints nor ends the program. AnswerCommandLine then prints what is asked and returns an
 * exit code, or no value when the caller has to go on with the run, the export or the import.
 */
#include "app/CommandLine.h"

#include <algorithm>
#include <span>
#include <string_view>

#include "platform/Warning.h"

namespace vigilo {

namespace {

// Qt 6's own options, as QCoreApplication, QGuiApplication, QApplication and
// the xcb platform take them out of argv (without the leading dash).
constexpr std::string_view kQtOptionsWithValue[] = {
    "platform",        "platformpluginpath",
    "platformtheme",   "plugin",
    "qwindowgeometry", "qwindowtitle",
    "qwindowicon",     "geometry",
    "title",           "icon",
    "session",         "style",
    "stylesheet",      "qmljsdebugger",
    "display",         "name",
    "visual",
};
// Matched by prefix: '-style=fusion' is one argument, while '-style fusion' matches the list above
// and uses up the next one as well.
constexpr std::string_view kQtOptionsWithJoinedValue[] = {
    "style=",
    "stylesheet=",
    "qmljsdebugger=",
};
constexpr std::string_view kQtFlags[] = {
    "reverse", "testability", "widgetcount", "nograb", "dograb", "qdevel", "qdebug",
};

bool Among(std::span<const std::string_view> list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

bool StartsWithAny(std::span<const std::string_view> prefixes, std::string_view name) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [name](std::string_view prefix) { return name.starts_with(prefix); });
}

constexpr const char* kSeeHelp = " (vigilo --help lists the options)";

}  // namespace

const char* ProgramVersion() {
    return VIGILO_VERSION;
}

// The first bad argument ends the reading, so '--help --bogus' is refused, though help came first.
CommandLine ReadCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    // Held back until the loop is over, so that help wins over version and both win over an export
    // or import in whatever order they stand.
    bool help = false, version = false;
    for (int i = 1; i < argc; ++i) {
        // A null entry becomes an empty argument, which ends up in the last branch and is refused,
        // as is a lone '-'.
        const std::string_view arg = argv[i] ? argv[i] : "";
        if (arg == "--hidden") {
            line.hidden = true;
        } else if (arg == "--help" || arg == "-h") {
            help = true;
        } else if (arg == "--version") {
            version = true;
        } else if (arg == "--export" || arg == "--import") {
            const auto action = arg == "--export" ? CommandLine::Action::ExportList
                                                  : CommandLine::Action::ImportList;
            // The next argument is taken as it stands, even with a leading dash: '--export
            // --hidden' names a file '--hidden'.
            const char* file = i + 1 < argc ? argv[i + 1] : nullptr;
            if (!file || !*file) {
                line.action = CommandLine::Action::Refuse;
                line.error = "option '" + std::string(arg) + "' needs a file" + kSeeHelp;
                return line;
            }
            // The action is still Run only if no export or import came before, so a repeated
            // --export is refused as well.
            if (line.action != CommandLine::Action::Run) {
                line.action = CommandLine::Action::Refuse;
                line.error = "only one of --export and --import at a time";
                return line;
            }
            ++i;
            line.action = action;
            line.listFile = file;
        } else if (arg.size() > 1 && arg[0] == '-') {
            // Qt reads "--name" as "-name".
            const std::string_view name = arg.substr(arg[1] == '-' ? 2 : 1);
            // Both '-style' and '--style' give 'style' here. A bare '--' gives an empty name,
            // which matches no list and is refused.
            if (Among(kQtOptionsWithValue, name)) {
                // Steps over the value without looking at it, so '-platform --help' shows no help.
                // With '-platform' as the last argument i reaches argc, and the option is refused.
                if (++i >= argc) {
                    line.action = CommandLine::Action::Refuse;
                    line.error = "option '" + std::string(arg) + "' needs a value" + kSeeHelp;
                    return line;
                }
            } else if (!Among(kQtFlags, name) && !StartsWithAny(kQtOptionsWithJoinedValue, name)) {
                line.action = CommandLine::Action::Refuse;
                line.error = "unknown option '" + std::string(arg) + "'" + kSeeHelp;
                return line;
            }
        } else {
            line.action = CommandLine::Action::Refuse;
            line.error = "unexpected argument '" + std::string(arg) + "'" + kSeeHelp;
            return line;
        }
    }
    if (help)
        line.action = CommandLine::Action::ShowHelp;
    else if (version)
        line.action = CommandLine::Action::ShowVersion;
    return line;
}

// Both languages come in one text, so a change to an option needs the same edit in each half.
std::string UsageText() {
    return "Использование: vigilo [--hidden] [параметры Qt]\n"
           "       vigilo --export ФАЙЛ | --import ФАЙЛ\n"
           "Следит за темами форума и сообщает о новых ответах.\n"
           "\n"
           "  --hidden     запуск без главного окна, только со значком в системном лотке\n"
           "  --export ФАЙЛ  записать список тем в ФАЙЛ и выйти\n"
           "  --import ФАЙЛ  добавить в список темы из ФАЙЛА и выйти\n"
           "  -h, --help   показать эту справку и выйти\n"
           "  --version    показать версию и выйти\n"
           "\n"
           "Принимаются и собственные параметры Qt, например -platform ИМЯ\n"
           "и -display ДИСПЛЕЙ.\n"
           "\n"
           "Usage: vigilo [--hidden] [Qt options]\n"
           "       vigilo --export FILE | --import FILE\n"
           "Watches forum topics and tells of new replies.\n"
           "\n"
           "  --hidden     start without the main window, with only the icon in the tray\n"
           "  --export FILE  write the list of topics to FILE and end\n"
           "  --import FILE  add the topics of FILE to the list and end\n"
           "  -h, --help   show this help and end\n"
           "  --version    show the version and end\n"
           "\n"
           "Qt's own options, such as -platform NAME and -display DISPLAY, are\n"
           "accepted too.\n";
}

std::optional<int> AnswerCommandLine(const CommandLine& line, std::FILE* out, std::FILE* err) {
    switch (line.action) {
        case CommandLine::Action::Run:
        case CommandLine::Action::ExportList:
        case CommandLine::Action::ImportList:
            return std::nullopt;
        case CommandLine::Action::ShowHelp:
            // The text may only reach the stream's buffer here, so a failed write is looked for
            // after the flush below.
            std::fputs(UsageText().c_str(), out);
            break;
        case CommandLine::Action::ShowVersion:
            std::fprintf(out, "vigilo %s\n", ProgramVersion());
            break;
        case CommandLine::Action::Refuse:
            WriteWarning(line.error, err);
            return 2;
    }
    // A full disk or a closed pipe on stdout is a failure the caller should see.
    return std::fflush(out) == 0 && !std::ferror(out) ? 0 : 1;
}

}  // namespace vigilo
