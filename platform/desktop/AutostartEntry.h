#pragma once

#include <QByteArray>
#include <QString>

namespace vigilo {

// Where the user's start-at-login entries and the launcher's data folder lie,
// from the environment as it was given (bytes; empty when unset).
struct AutostartPlaces {
    QByteArray home;        // $HOME
    QByteArray configHome;  // $XDG_CONFIG_HOME
    QByteArray dataHome;    // $XDG_DATA_HOME

    static AutostartPlaces FromEnvironment();
    // $XDG_CONFIG_HOME/autostart, or ~/.config/autostart when that variable is
    // unset or not absolute (the base directory rule); empty without a home.
    QByteArray autostartFolder() const;
    // ${XDG_DATA_HOME:-~/.local/share}/vigilo, the folder the menu entry's
    // launcher and ./run start in; empty without a home.
    QByteArray defaultDataFolder() const;
};

// What turning the entry on or off came to.
struct AutostartResult {
    bool done = false;
    QString error;  // for the user, in Russian, when not done
};

// Why a path cannot go into a desktop entry, in Russian; empty when it can.
// Not UTF-8, or a control character that the entry's escapes do not cover
// (tab, line feed and carriage return they do). A program's path may hold no
// '%' either: GLib's launcher, which GNOME starts autostart entries with,
// looks for the program before it undoes the "%%" escape, and never finds it.
QString AutostartPathProblem(const QByteArray& path, bool isProgram);

// One argument of Exec: quoted, with the characters that quoting reserves
// escaped, and '%' doubled. The line's string escapes still apply on top.
QString ExecArgument(const QString& argument);
// A value of type string: backslashes, tabs and line ends escaped, and
// spaces at either end (which a reader would trim) as "\s".
QString StringValue(const QString& value);

// The whole entry for this program (absolute, started with --hidden) and data
// folder (absolute, the working folder it is started in), in UTF-8. Both
// must be free of AutostartPathProblem.
QByteArray AutostartEntryText(const QString& program, const QString& folder);

// The entry turned on, with what the user made of it kept: in `existing`
// (an entry found in its place) only the keys that starting at login needs
// change. X-GNOME-Autostart-enabled becomes true, Hidden goes, Path names the
// data folder, and Exec starts this program unless it is the user's own
// command line (anything but a plain "vigilo" with or without --hidden, which
// is rewritten to this program): a wrapper or options of the user's stay.
// Every other line (comments, other keys such as X-GNOME-Autostart-Delay,
// other groups) stays byte for byte; Type, Name, Exec and Path are added
// where missing, and a whole [Desktop Entry] group where there is none.
QByteArray AutostartEntryKeeping(const QByteArray& existing, const QString& program,
                                 const QString& folder);

// Whether an entry with this text is started at login: it is not when its
// [Desktop Entry] group says Hidden=true or X-GNOME-Autostart-enabled=false.
bool AutostartEntryEnabled(const QByteArray& text);

// "vigilo.desktop" for the default data folder; for any other one
// "vigilo-<the first 12 hex digits of SHA-256 of its canonical path>.desktop",
// so that Vigilos in two folders can both start.
QByteArray AutostartFileName(const QByteArray& canonicalFolder, bool defaultFolder);

// The start-at-login entry of one data folder. Its state lives only in the
// file: every call reads or changes the file, nothing is remembered.
class AutostartEntry {
public:
    // program: the running program's absolute path; dataFolder: the data
    // folder ("." for the working directory). Both as the system names them.
    AutostartEntry(const QByteArray& program, const QByteArray& dataFolder,
                   const AutostartPlaces& places = AutostartPlaces::FromEnvironment());

    // Whether the entry can be written at all; unavailableReason() says why
    // not (in Russian, for the menu item's tooltip).
    bool available() const { return unavailableReason_.isEmpty(); }
    const QString& unavailableReason() const { return unavailableReason_; }
    // What the item's tooltip says about an entry that can be written; empty
    // when nothing. A program or folder name that needs the entry's escapes
    // (a backslash, a quote, a dollar sign, a tab, spaces at either end) is
    // read right by GLib's launcher, but not by dex, which some desktops
    // start autostart entries with.
    const QString& note() const { return note_; }
    // The entry's file; empty when no place or name could be found for it.
    const QByteArray& file() const { return file_; }

    // Read from the file: missing (or a link to nothing) is off, and so is an
    // entry that says it is hidden or disabled; any other file is on.
    bool enabled() const;
    // Writes the entry atomically, making the folder (0700) when missing. An
    // entry of the user's already there keeps all but the keys starting at
    // login needs (AutostartEntryKeeping). A symbolic link in its place is
    // replaced by a real file; the file it pointed to (a package's menu
    // entry, say) is never written.
    AutostartResult TurnOn() const;
    // Removes the entry; a symbolic link goes, never the file it points to.
    // Done when there is no entry afterwards.
    AutostartResult TurnOff() const;

private:
    QByteArray file_;
    QByteArray text_;
    QString program_;
    QString folder_;
    QString unavailableReason_;
    QString note_;
};

}  // namespace vigilo
