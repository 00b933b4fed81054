/*
 * Writes, updates, reads and removes the desktop entry that starts the program at login for one
 * data folder. The AutostartEntry constructor settles everything up front: the entry's file name,
 * whether the paths can be written into it, and its full text or the reason there is none. The
 * calls enabled, TurnOn and TurnOff then work from those stored fields and touch the disk each
 * time. Text passes through two layers of quoting, ExecArgument first and StringValue around it,
 * and is read back in the opposite order. An entry already on disk is merged line by line, so that
 * the user's own keys survive.
 */
#include "platform/desktop/AutostartEntry.h"

#include <QCryptographicHash>
#include <QFile>
#include <QtGlobal>
#include <utility>

#include "platform/FileOperations.h"

namespace vigilo {

namespace {

// An entry is a few hundred bytes; anything far larger is not ours to parse.
constexpr std::size_t kLargestEntry = 1 << 20;
// Twelve hex digits keep 48 bits of the hash: a short file name that still tells folders apart.
constexpr qsizetype kHashDigits = 12;

// A relative value becomes empty, which the callers treat like an unset variable and replace with
// a folder under HOME.
QByteArray Absolute(const QByteArray& value) {
    return value.startsWith('/') ? value : QByteArray();
}

// Must hold before a path is turned into a QString for the entry: a lone byte 0xFF would be
// written back as the three bytes of U+FFFD and name a different path.
bool IsUtf8(const QByteArray& bytes) {
    // Invalid sequences decode to U+FFFD and so do not come back as they were.
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

// Tab, line feed and carriage return pass because StringValue has an escape for each; the other
// control bytes have none.
bool HasUncarriedControl(const QByteArray& bytes) {
    for (const char c : bytes) {
        // Without the cast, bytes of a Cyrillic name would be negative where char is signed, and
        // would count as below 0x20.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7f) return true;
    }
    return false;
}

// For messages only: the decoded name may not lead back to the same bytes, so file calls keep
// using the QByteArray.
QString Shown(const QByteArray& path) {
    return QFile::decodeName(path);
}

// `error` is a system error number, as the file helpers return it; it is passed on explicitly
// because errno may have changed since.
AutostartResult Failed(const QString& what, const QByteArray& path, int error) {
    return {false, what + QStringLiteral(" ") + Shown(path) + QStringLiteral(": ") +
                       qt_error_string(error)};
}

}  // namespace

AutostartPlaces AutostartPlaces::FromEnvironment() {
    // qgetenv gives an empty array for an unset variable, so unset and empty are the same from
    // here on.
    return {qgetenv("HOME"), qgetenv("XDG_CONFIG_HOME"), qgetenv("XDG_DATA_HOME")};
}

// With HOME=/home/u and no absolute XDG_CONFIG_HOME this gives /home/u/.config/autostart. Empty
// when neither variable helps, which the constructor reports as a missing home folder.
QByteArray AutostartPlaces::autostartFolder() const {
    QByteArray base = Absolute(configHome);
    if (base.isEmpty() && !home.isEmpty()) base = home + "/.config";
    return base.isEmpty() ? QByteArray() : base + "/autostart";
}

QByteArray AutostartPlaces::defaultDataFolder() const {
    // The launcher's rule: an unset, empty or relative XDG_DATA_HOME is ignored.
    QByteArray base = Absolute(dataHome);
    if (base.isEmpty() && !home.isEmpty()) base = home + "/.local/share";
    return base.isEmpty() ? QByteArray() : base + "/vigilo";
}

// Returns the first obstacle as text for the user, or an empty string when the path can be
// written. The encoding is tested first, since the entry is built from the decoded path.
QString AutostartPathProblem(const QByteArray& path, bool isProgram) {
    const QString whose =
        isProgram ? QStringLiteral("Путь к программе") : QStringLiteral("Имя папки данных");
    if (!IsUtf8(path))
        return whose + QStringLiteral(
                           " не в кодировке UTF-8, а файл автозапуска может "
                           "хранить только UTF-8.");
    if (HasUncarriedControl(path))
        return whose + QStringLiteral(
                           " содержит управляющие символы, которые нельзя записать "
                           "в файл автозапуска.");
    // Only the program's path goes into Exec, where a percent sign introduces a field code; the
    // data folder goes into Path, where it is an ordinary character.
    if (isProgram && path.contains('%'))
        return whose + QStringLiteral(
                           " содержит знак «%», с которым запуск при входе в "
                           "систему не находит программу.");
    return {};
}

// Quotes one argument for Exec. The result still has to go through StringValue, which doubles the
// backslashes: /opt/a$b becomes "/opt/a\$b" here and "/opt/a\\$b" in the file.
QString ExecArgument(const QString& argument) {
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        else if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    return quoted + u'"';
}

QString StringValue(const QString& value) {
    // The range from first to end leaves out the outer spaces. Only those need \s, as a reader may
    // drop blanks around a value: " a b" becomes "\sa b". In a value of spaces alone both meet at
    // its size, so each space is escaped.
    qsizetype first = 0, end = value.size();
    while (first < end && value[first] == u' ') ++first;
    while (end > first && value[end - 1] == u' ') --end;
    QString escaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == u' ' && (i < first || i >= end))
            escaped += QStringLiteral("\\s");
        else if (c == u'\\')
            escaped += QStringLiteral("\\\\");
        else if (c == u'\n')
            escaped += QStringLiteral("\\n");
        else if (c == u'\t')
            escaped += QStringLiteral("\\t");
        else if (c == u'\r')
            escaped += QStringLiteral("\\r");
        else
            escaped += c;
    }
    return escaped;
}

// Both paths must have passed AutostartPathProblem. The folder is not an argument: it reaches the
// program only through Path, the working directory it is started in. The --hidden switch stays
// outside the quotes so that it is an argument of its own.
QByteArray AutostartEntryText(const QString& program, const QString& folder) {
    const QString text = QStringLiteral(
                             "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Vigilo\n"
                             "Comment=Tells you of new replies in the forum topics you watch\n"
                             "Comment[ru]=Слежение за ответами в темах форума\n") +
                         QStringLiteral("Exec=") +
                         StringValue(ExecArgument(program) + QStringLiteral(" --hidden")) +
                         QStringLiteral("\nPath=") + StringValue(folder) +
                         QStringLiteral(
                             "\n"
                             "Icon=vigilo\n"
                             "Terminal=false\n"
                             "X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

namespace {

// The value of a string key with its escapes undone.
QString Unescaped(const QByteArray& value) {
    const QString text = QString::fromUtf8(value);
    QString plain;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A lone backslash at the very end has nothing to escape and is kept.
        if (text[i] != u'\\' || i + 1 == text.size()) {
            plain += text[i];
            continue;
        }
        const QChar next = text[++i];
        // Any other escaped character stands for itself, which also turns a doubled backslash into
        // one.
        plain += next == u's'   ? QChar(u' ')
                 : next == u'n' ? QChar(u'\n')
                 : next == u't' ? QChar(u'\t')
                 : next == u'r' ? QChar(u'\r')
                                : next;
    }
    return plain;
}

// Exec's arguments: blanks part them; inside double quotes a backslash takes
// the next character as it is.
QStringList ExecArguments(const QString& exec) {
    QStringList args;
    QString current;
    // `started` tells an empty quoted argument, which counts, from a run of blanks, which does
    // not.
    bool started = false, quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (!quoted && (c == u' ' || c == u'\t')) {
            if (started) args << current;
            current.clear();
            started = false;
            continue;
        }
        started = true;
        // The quotes themselves are dropped, and a backslash outside them is an ordinary
        // character.
        if (c == u'"')
            quoted = !quoted;
        else if (quoted && c == u'\\' && i + 1 < exec.size())
            current += exec[++i];
        else
            current += c;
    }
    if (started) args << current;
    return args;
}

// Without a slash lastIndexOf gives -1, so the whole string is the name.
QString FileName(const QString& path) {
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// Whether an Exec value is only this program started, perhaps with
// --hidden, under whatever path: then it is ours to write.
bool IsPlainExec(const QByteArray& value, const QString& program) {
    // Undoes the string escapes before the quoting, the reverse of how the value was written. Only
    // file names are compared, so Exec=/old/vigilo is updated after the program moved, while a
    // command of three arguments such as "env A=1 vigilo" stays the user's. The size test also
    // guards args[0] against an empty value.
    const QStringList args = ExecArguments(Unescaped(value));
    return (args.size() == 1 || (args.size() == 2 && args[1] == QStringLiteral("--hidden"))) &&
           FileName(args[0]) == FileName(program);
}

QByteArray KeyOf(const QByteArray& line) {
    const qsizetype equals = line.indexOf('=');
    return equals < 0 ? QByteArray() : line.left(equals).trimmed();
}

}  // namespace

// Copies the entry line by line, replacing the managed keys where they stand. For example, a main
// group with Hidden=true, Exec=/old/vigilo and Icon=x loses Hidden, gets the new Exec in the same
// place, keeps Icon, and then receives Type, Name, Path and the enabled key after it.
QByteArray AutostartEntryKeeping(const QByteArray& existing, const QString& program,
                                 const QString& folder) {
    const QByteArray exec =
        "Exec=" + StringValue(ExecArgument(program) + QStringLiteral(" --hidden")).toUtf8();
    const QByteArray path = "Path=" + StringValue(folder).toUtf8();
    const QByteArray enabled = "X-GNOME-Autostart-enabled=true";

    QList<QByteArray> lines = existing.split('\n');
    // A last line end leaves an empty piece behind it, not a line.
    if (existing.endsWith('\n') || existing.isEmpty()) lines.removeLast();

    QList<QByteArray> out;
    // Every [Desktop Entry] group is read as one, as GLib merges them; keys
    // it lacks go at the end of the first.
    bool inMain = false, firstOpen = false, sawMain = false;
    // Keys met so far in any [Desktop Entry] group, not just the current one.
    QList<QByteArray> seen;
    // Blank lines do not move this position, so added keys land before the gap that separates the
    // first group from the next.
    qsizetype mainEnd = 0;  // after the first group's last line
    auto addMissing = [&] {
        QList<QByteArray> missing;
        const std::pair<const char*, QByteArray> wanted[] = {
            {"Type", "Type=Application"},
            {"Name", "Name=Vigilo"},
            {"Exec", exec},
            {"Path", path},
            {"X-GNOME-Autostart-enabled", enabled}};
        for (const auto& [key, line] : wanted) {
            if (seen.contains(key)) continue;
            // Marking an added key as seen makes a later [Desktop Entry] group's Exec or Path a
            // duplicate, which is dropped instead of overriding the one added here.
            seen << key;
            missing << line;
        }
        for (qsizetype i = 0; i < missing.size(); ++i) out.insert(mainEnd + i, missing[i]);
        firstOpen = false;
    };
    for (const QByteArray& line : lines) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith('[')) {
            // Has to run before the new header is appended, while the first group is still the
            // last thing in `out`.
            if (firstOpen) addMissing();
            const bool main = trimmed == "[Desktop Entry]";
            if (!sawMain && !main) {
                // The main group comes first: a file without one gets it
                // before its first group.
                out << "[Desktop Entry]";
                mainEnd = out.size();
                // No key has been recorded yet, so all five go in, ahead of the foreign group's
                // header.
                addMissing();
            } else if (!sawMain) {
                firstOpen = true;
                out << line;
                mainEnd = out.size();
                sawMain = inMain = true;
                continue;
            }
            sawMain = true;
            inMain = main;
            out << line;
            continue;
        }
        if (inMain && !trimmed.isEmpty() && !trimmed.startsWith('#')) {
            const QByteArray key = KeyOf(trimmed);
            // Hidden is dropped outright, since a true value would keep the entry off.
            const bool managed = key == "Hidden" || key == "X-GNOME-Autostart-enabled" ||
                                 key == "Path" || key == "Exec";
            // A second line of a key the item writes would override the first.
            if (key == "Hidden" || (managed && seen.contains(key))) continue;
            // A line without an equals sign has an empty key; it is copied but not recorded.
            if (!key.isEmpty() && !seen.contains(key)) seen << key;
            if (key == "X-GNOME-Autostart-enabled")
                out << enabled;
            else if (key == "Path")
                out << path;
            else if (key == "Exec" && IsPlainExec(trimmed.mid(trimmed.indexOf('=') + 1), program))
                out << exec;
            else
                out << line;
            // A dropped line never gets here, so mainEnd counts only lines that are in `out`.
            if (firstOpen) mainEnd = out.size();
            continue;
        }
        out << line;
        if (firstOpen && !trimmed.isEmpty()) mainEnd = out.size();
    }
    if (firstOpen) addMissing();
    // Reached when the file has no group at all, being empty or holding only comments and stray
    // lines; those stay on top, parted from the new group by a blank line.
    if (!sawMain) {
        if (!out.isEmpty() && !out.last().trimmed().isEmpty()) out << QByteArray();
        out << "[Desktop Entry]";
        mainEnd = out.size();
        addMissing();
    }
    return out.join('\n') + '\n';
}

// An entry is on unless it says otherwise: with neither key, or without a main group, the answer
// is true. Hidden=true followed by Hidden=false also counts as on.
bool AutostartEntryEnabled(const QByteArray& text) {
    bool inMainGroup = false, hidden = false, disabled = false;
    for (const QByteArray& rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!inMainGroup || equals < 0) continue;
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        // Booleans as GLib reads them; a later line overrides an earlier one.
        if (key == "Hidden")
            hidden = value == "true" || value == "1";
        else if (key == "X-GNOME-Autostart-enabled")
            disabled = value == "false" || value == "0";
    }
    return !hidden && !disabled;
}

// Each folder gets an entry of its own, so several can start at login side by side. The path must
// be canonical, or one folder reached by two spellings would get two files.
QByteArray AutostartFileName(const QByteArray& canonicalFolder, bool defaultFolder) {
    if (defaultFolder) return QByteArrayLiteral("vigilo.desktop");
    const QByteArray hash = QCryptographicHash::hash(canonicalFolder, QCryptographicHash::Sha256);
    return "vigilo-" + hash.toHex().left(kHashDigits) + ".desktop";
}

AutostartEntry::AutostartEntry(const QByteArray& program, const QByteArray& dataFolder,
                               const AutostartPlaces& places) {
    const QByteArray folder = QByteArray::fromStdString(CanonicalPath(dataFolder.toStdString()));
    const QByteArray autostart = places.autostartFolder();
    if (autostart.isEmpty()) {
        unavailableReason_ = QStringLiteral(
            "Не задана домашняя папка (HOME): файлу автозапуска "
            "негде лежать.");
        return;
    }
    if (folder.isEmpty()) {
        unavailableReason_ = QStringLiteral("Папка данных недоступна.");
        return;
    }
    // Both sides go through CanonicalPath before they are compared. `folder` is not empty by now,
    // so a default that comes out empty cannot match it.
    const QByteArray defaultFolder =
        QByteArray::fromStdString(CanonicalPath(places.defaultDataFolder().toStdString()));
    // Set before the program's path is judged: enabled and TurnOff need only the file's name and
    // keep working when a new entry cannot be written.
    file_ = autostart + '/' + AutostartFileName(folder, folder == defaultFolder);

    if (!program.startsWith('/')) {
        unavailableReason_ = QStringLiteral("Путь к программе неизвестен.");
        return;
    }
    unavailableReason_ = AutostartPathProblem(folder, false);
    if (unavailableReason_.isEmpty()) unavailableReason_ = AutostartPathProblem(program, true);
    if (!unavailableReason_.isEmpty()) return;
    program_ = QString::fromUtf8(program);
    folder_ = QString::fromUtf8(folder);
    text_ = AutostartEntryText(program_, folder_);
    // The entry stays available in these cases; they only lead to a note. A space inside the
    // program's path needs quotes alone and gives none, while a dollar sign brings a backslash
    // that StringValue doubles, so the two strings differ.
    const bool escapedFolder = StringValue(folder_) != folder_;
    // Exec's own quoting dex takes; a backslash, or a string escape, it does not.
    const bool escapedProgram = StringValue(ExecArgument(program_)) != ExecArgument(program_);
    // When both paths are escaped, the note names the folder only.
    if (escapedFolder || escapedProgram)
        note_ = (escapedFolder ? QStringLiteral("Имя папки данных")
                               : QStringLiteral("Путь к программе")) +
                QStringLiteral(
                    " записан в файл автозапуска с экранированием: GNOME его понимает, "
                    "а dex — нет, и там, где автозапуск выполняет dex, Vigilo при входе "
                    "в систему не запустится.");
}

bool AutostartEntry::enabled() const {
    // No file name could be worked out, so there is no entry to look at.
    if (file_.isEmpty()) return false;
    const std::string path = file_.toStdString();
    if (!IsRegularFile(path)) return false;
    std::string bytes;
    // One that cannot be read is there all the same, and the session may
    // read it: on, so that turning it off removes it.
    if (ReadWholeFile(path, bytes, kLargestEntry) != kFileOk) return true;
    return AutostartEntryEnabled(QByteArray::fromStdString(bytes));
}

AutostartResult AutostartEntry::TurnOn() const {
    if (!available()) return {false, unavailableReason_};
    const QByteArray folder = file_.left(file_.lastIndexOf('/'));
    if (const int error = MakeDirectories(folder.toStdString(), 0700))
        return Failed(QStringLiteral("Не удалось создать папку"), folder, error);
    // An entry of the user's keeps their keys; a link, or a file that cannot
    // be read, gives way to a whole entry of ours.
    const std::string path = file_.toStdString();
    // The full text is the fallback; it is replaced by the merged one only when the present file
    // was read.
    QByteArray text = text_;
    std::string former;
    if (ReadWholeFile(path, former, kLargestEntry, false) == kFileOk)
        text = AutostartEntryKeeping(QByteArray::fromStdString(former), program_, folder_);
    if (const int error = PutFileAtomically(path, text.toStdString()))
        return Failed(QStringLiteral("Не удалось записать файл автозапуска"), file_, error);
    return {true, {}};
}

AutostartResult AutostartEntry::TurnOff() const {
    // Asks for the file's name rather than available(), so an entry can still be removed when,
    // say, a percent sign in the program's path rules out writing one. The whole file goes,
    // including keys the user added.
    if (file_.isEmpty()) return {false, unavailableReason_};
    if (const int error = RemoveName(file_.toStdString()))
        return Failed(QStringLiteral("Не удалось удалить файл автозапуска"), file_, error);
    return {true, {}};
}

}  // namespace vigilo
