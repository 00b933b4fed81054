#include "platform/desktop/AutostartEntry.h"

#include <QCryptographicHash>
#include <QFile>
#include <QtGlobal>

#include "platform/FileOperations.h"

namespace vigilo {

namespace {

// An entry is a few hundred bytes; anything far larger is not ours to parse.
constexpr std::size_t kLargestEntry = 1 << 20;
constexpr qsizetype kHashDigits = 12;

QByteArray Absolute(const QByteArray& value) {
    return value.startsWith('/') ? value : QByteArray();
}

bool IsUtf8(const QByteArray& bytes) {
    // Invalid sequences decode to U+FFFD and so do not come back as they were.
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

bool HasUncarriedControl(const QByteArray& bytes) {
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7f) return true;
    }
    return false;
}

QString Shown(const QByteArray& path) {
    return QFile::decodeName(path);
}

AutostartResult Failed(const QString& what, const QByteArray& path, int error) {
    return {false, what + QStringLiteral(" ") + Shown(path) + QStringLiteral(": ") +
                       qt_error_string(error)};
}

}  // namespace

AutostartPlaces AutostartPlaces::FromEnvironment() {
    return {qgetenv("HOME"), qgetenv("XDG_CONFIG_HOME"), qgetenv("XDG_DATA_HOME")};
}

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
    if (isProgram && path.contains('%'))
        return whose + QStringLiteral(
                           " содержит знак «%», с которым запуск при входе в "
                           "систему не находит программу.");
    return {};
}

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
    const QByteArray defaultFolder =
        QByteArray::fromStdString(CanonicalPath(places.defaultDataFolder().toStdString()));
    file_ = autostart + '/' + AutostartFileName(folder, folder == defaultFolder);

    if (!program.startsWith('/')) {
        unavailableReason_ = QStringLiteral("Путь к программе неизвестен.");
        return;
    }
    unavailableReason_ = AutostartPathProblem(folder, false);
    if (unavailableReason_.isEmpty()) unavailableReason_ = AutostartPathProblem(program, true);
    if (unavailableReason_.isEmpty())
        text_ = AutostartEntryText(QString::fromUtf8(program), QString::fromUtf8(folder));
}

bool AutostartEntry::enabled() const {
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
    if (const int error = PutFileAtomically(file_.toStdString(), text_.toStdString()))
        return Failed(QStringLiteral("Не удалось записать файл автозапуска"), file_, error);
    return {true, {}};
}

AutostartResult AutostartEntry::TurnOff() const {
    if (file_.isEmpty()) return {false, unavailableReason_};
    if (const int error = RemoveName(file_.toStdString()))
        return Failed(QStringLiteral("Не удалось удалить файл автозапуска"), file_, error);
    return {true, {}};
}

}  // namespace vigilo
