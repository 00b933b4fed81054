#include "platform/TextCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <stdexcept>

namespace vigilo {

namespace {
constexpr const char* kCodepage = "windows-1251";
}

QString FromCp1251(std::string_view bytes) {
    QStringDecoder decoder(kCodepage);
    if (!decoder.isValid()) throw std::runtime_error("no windows-1251 converter");
    return decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::string ToCp1251(const QString& text) {
    // ICU's converter substitutes characters it cannot map with SUB (0x1A);
    // encode one code point at a time so that a foreign character becomes '?'.
    QStringEncoder encoder(kCodepage);
    if (!encoder.isValid()) throw std::runtime_error("no windows-1251 converter");
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype len = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QStringView cp = QStringView(text).mid(i, len);
        const QByteArray bytes = encoder.encode(cp);
        const bool failed = encoder.hasError();
        if (!failed && bytes.size() == 1 && (bytes[0] != '\x1a' || cp == QStringView(u"\x1a")))
            out += bytes[0];
        else
            out += '?';
        // Qt 6.4's resetState() leaves the error flag set, which would turn
        // every later character into '?': start afresh after a failure.
        if (failed)
            encoder = QStringEncoder(kCodepage);
        else
            encoder.resetState();
        i += len;
    }
    return out;
}

}  // namespace vigilo
