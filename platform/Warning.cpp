#include "platform/Warning.h"

#include <QString>

namespace vigilo {

void WriteWarning(const char* text, std::FILE* stream) {
    WriteWarning(std::string(text), stream);
}

void WriteWarning(const std::string& text, std::FILE* stream) {
    // A warning often quotes what a file or a server sent: a control byte
    // (a NUL, an escape sequence for the terminal) goes out as \xNN.
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    std::fprintf(stream, "vigilo: %s\n", shown.c_str());
}

void WriteWarning(const QString& text, std::FILE* stream) {
    WriteWarning(text.toLocal8Bit().toStdString(), stream);
}

}  // namespace vigilo
