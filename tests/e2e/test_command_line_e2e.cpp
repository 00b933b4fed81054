// The real program's command line, with no display at all: --help, --version
// and a mistake answer on the right stream with the right status, and make
// no file, neither in the working folder nor in the home and XDG folders.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace vigilo::test {
namespace {

using namespace std::chrono_literals;

struct CliCase {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> outParts;  // stdout holds each; none: stdout is empty
    bool wholeOut;                      // stdout is the one part and nothing else
    const char* errPart;                // stderr is one line starting so; null: empty
};

std::size_t Lines(const std::string& text) {
    std::size_t lines = 0;
    for (const char c : text) lines += c == '\n';
    return lines;
}

TEST(CommandLineEndToEnd, AnswersWithoutDisplayAndMakesNoFile) {
    const CliCase cases[] = {
        {{"--help"},
         0,
         {"Usage: vigilo [--hidden]", "Использование: vigilo [--hidden]", "--hidden", "--version",
          "-platform", "-display"},
         false,
         nullptr},
        {{"--version"}, 0, {"vigilo " VIGILO_VERSION "\n"}, true, nullptr},
        // Qt's options before ours are passed over, still without a display.
        {{"-platform", "xcb", "-display", ":99", "--version"},
         0,
         {"vigilo " VIGILO_VERSION "\n"},
         true,
         nullptr},
        {{"--bogus"}, 2, {}, false, "vigilo: unknown option '--bogus'"},
        {{"--hidden", "stray"}, 2, {}, false, "vigilo: unexpected argument 'stray'"},
    };
    for (const CliCase& c : cases) {
        std::string shown;
        for (const std::string& arg : c.args) shown += " " + arg;
        SCOPED_TRACE("vigilo" + shown);

        TempDir work, home, logs;
        ChildProcess::Options options;
        options.argv = {VIGILO_BINARY};
        options.argv.insert(options.argv.end(), c.args.begin(), c.args.end());
        options.directory = work.path();
        options.outputFile = logs.file("out");
        options.errorFile = logs.file("err");
        // No display to reach; where a file could go, an empty folder to watch.
        options.environment = {{"DISPLAY", ""},
                               {"WAYLAND_DISPLAY", ""},
                               {"QT_QPA_PLATFORM", ""},
                               {"HOME", home.path()},
                               {"XDG_CONFIG_HOME", home.file("config")},
                               {"XDG_DATA_HOME", home.file("data")},
                               {"XDG_CACHE_HOME", home.file("cache")},
                               {"XDG_RUNTIME_DIR", home.file("runtime")}};
        ChildProcess program(options);
        EXPECT_EQ(program.WaitExit(20s), c.status);

        const std::string out = ReadFile(logs.file("out")).value_or("?");
        const std::string err = ReadFile(logs.file("err")).value_or("?");
        if (c.outParts.empty()) {
            EXPECT_EQ(out, "");
        }
        for (const std::string& part : c.outParts)
            EXPECT_NE(out.find(part), std::string::npos) << part << "\nin:\n" << out;
        if (c.wholeOut) {
            EXPECT_EQ(out, c.outParts.at(0));
        }
        if (!c.errPart) {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(err.rfind(c.errPart, 0), 0u) << err;
            EXPECT_EQ(Lines(err), 1u) << err;
        }
        EXPECT_TRUE(Entries(work.path()).empty()) << "a file in the working folder";
        EXPECT_TRUE(Entries(home.path()).empty()) << "a file in the home folder";
    }
}

}  // namespace
}  // namespace vigilo::test
