#pragma once

#include <cstdio>
#include <string>

class QString;

namespace vigilo {

// A warning line as the program writes it: "vigilo: ", the text and a line
// end, in one write, on stderr or the stream given. The text goes out as its
// bytes (a QString in the local encoding), up to a NUL if it holds one.
void WriteWarning(const char* text, std::FILE* stream = stderr);
void WriteWarning(const std::string& text, std::FILE* stream = stderr);
void WriteWarning(const QString& text, std::FILE* stream = stderr);

}  // namespace vigilo
