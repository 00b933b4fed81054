// The program's warning lines: the prefix, the text's own bytes and a line
// end, on the real stderr (descriptor 2) unless a stream is given.
#include <fcntl.h>
#include <unistd.h>

#include <QString>
#include <cstdio>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/Warning.h"

namespace vigilo::test {
namespace {

// What `write` put on descriptor 2, read back through a pipe put in its place.
std::string OnStderr(const std::function<void()>& write) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return "pipe2 failed";
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(ends[1], STDERR_FILENO);
    write();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(ends[1]);
    std::string bytes;
    char buffer[256];
    for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(got));
    ::close(ends[0]);
    return bytes;
}

TEST(Warning, WritesThePrefixedLineOnStderrAsItsBytes) {
    const struct {
        const char* what;
        std::function<void()> write;
        std::string expected;
    } cases[] = {
        {"C string", [] { WriteWarning("later starts here cannot reach this one"); },
         "vigilo: later starts here cannot reach this one\n"},
        {"empty", [] { WriteWarning(""); }, "vigilo: \n"},
        // A folder's name that is not UTF-8 goes out unchanged.
        {"std::string, not UTF-8",
         [] { WriteWarning(std::string("data folder /tmp/\xff\xfe: shared")); },
         "vigilo: data folder /tmp/\xff\xfe: shared\n"},
        {"QString", [] { WriteWarning(QStringLiteral("папка «данные»")); },
         "vigilo: папка «данные»\n"},
        // Quoted from a file: a NUL no longer cuts the line, an escape
        // sequence never reaches the terminal, a line end makes no second line.
        {"control bytes",
         [] { WriteWarning(std::string("\"sound=a\0b\x1b[2J\r\nc\x7f\" is neither", 30)); },
         "vigilo: \"sound=a\\x00b\\x1b[2J\\x0d\\x0ac\\x7f\" is neither\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(OnStderr(c.write), c.expected) << c.what;
}

TEST(Warning, GoesToTheStreamGivenAndNotToStderr) {
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(OnStderr([stream] { WriteWarning(std::string("unknown option '-x'"), stream); }), "");
    std::rewind(stream);
    char buffer[64] = {};
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, stream);
    std::fclose(stream);
    EXPECT_EQ(std::string(buffer, got), "vigilo: unknown option '-x'\n");
}

}  // namespace
}  // namespace vigilo::test
