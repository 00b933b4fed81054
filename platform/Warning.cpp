#include "platform/Warning.h"

#include <QString>

namespace vigilo {

void WriteWarning(const char* text, std::FILE* stream) {
    // One call, so that an unbuffered stderr gets the line in one write.
    std::fprintf(stream, "vigilo: %s\n", text);
}

void WriteWarning(const std::string& text, std::FILE* stream) {
    WriteWarning(text.c_str(), stream);
}

void WriteWarning(const QString& text, std::FILE* stream) {
    WriteWarning(text.toLocal8Bit().constData(), stream);
}

}  // namespace vigilo
