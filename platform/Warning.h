#pragma once

#include <cstdio>
#include <string>

class QString;

namespace vigilo {

// A warning line as the program writes it: "vigilo: ", the text and a line
// end, in one write, on stderr or the stream given. The text goes out as its
// bytes (a QString in the local encoding), except control bytes (NUL, ESC,
// line ends...), which go out as \xNN: one warning is one line, and nothing
// quoted from a file reaches the terminal as a command.
void WriteWarning(const char* text, std::FILE* stream = stderr);
void WriteWarning(const std::string& text, std::FILE* stream = stderr);
void WriteWarning(const QString& text, std::FILE* stream = stderr);

}  // namespace vigilo
