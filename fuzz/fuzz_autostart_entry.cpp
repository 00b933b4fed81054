// Any file found where the start-at-login entry goes: turning the entry on
// keeps what the user wrote. The result is on, says it once, turns out the
// same when turned on again, and every line of the input that is not about
// starting at login is still there, in its order.
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QList>
#include <QString>

#include "fuzz/FuzzCheck.h"
#include "platform/desktop/AutostartEntry.h"

using namespace vigilo;
using vigilo::fuzz::Require;

namespace {

QList<QByteArray> Lines(const QByteArray& text) {
    QList<QByteArray> lines = text.split('\n');
    if (text.isEmpty() || text.endsWith('\n')) lines.removeLast();
    return lines;
}

// A line that may name a key the item rewrites, anywhere in any group.
bool MayBeRewritten(const QByteArray& line) {
    for (const char* key : {"Hidden", "X-GNOME-Autostart-enabled", "Path", "Exec"})
        if (line.contains(key)) return true;
    return false;
}

// The values of `key` in the [Desktop Entry] groups (GLib merges them).
QList<QByteArray> MainGroupValues(const QList<QByteArray>& lines, const QByteArray& key) {
    QList<QByteArray> values;
    bool inMain = false;
    for (const QByteArray& line : lines) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith('[')) {
            inMain = trimmed == "[Desktop Entry]";
            continue;
        }
        const qsizetype equals = trimmed.indexOf('=');
        if (inMain && !trimmed.startsWith('#') && equals >= 0 &&
            trimmed.left(equals).trimmed() == key)
            values << trimmed.mid(equals + 1);
    }
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const QByteArray existing(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // A folder and a program whose names need the entry's escapes.
    const QString program = QStringLiteral("/opt/my \"tools\"/vigilo");
    const QString folder = QStringLiteral("/home/u/Данные\\2024 ");

    const QByteArray kept = AutostartEntryKeeping(existing, program, folder);
    Require(kept.endsWith('\n'), "the entry ends with a line end");
    Require(AutostartEntryEnabled(kept), "the entry is on");
    Require(AutostartEntryKeeping(kept, program, folder) == kept,
            "turning it on again changes nothing");

    const QList<QByteArray> out = Lines(kept);
    Require(MainGroupValues(out, "X-GNOME-Autostart-enabled") == QList<QByteArray>{"true"},
            "one switch, on");
    Require(MainGroupValues(out, "Hidden").isEmpty(), "no Hidden");
    Require(MainGroupValues(out, "Path") == QList<QByteArray>{StringValue(folder).toUtf8()},
            "one Path, the data folder");
    Require(MainGroupValues(out, "Exec").size() == 1, "one Exec");

    // The user's lines, in their order, among the output's.
    qsizetype at = 0;
    for (const QByteArray& line : Lines(existing)) {
        if (MayBeRewritten(line)) continue;
        while (at < out.size() && out[at] != line) ++at;
        Require(at < out.size(), "a line of the user's was lost or moved");
        ++at;
    }
    return 0;
}
