#pragma once

namespace vigilo {

// Qt's tray, before it uses the desktop's StatusNotifier tray, reads one
// property of org.kde.StatusNotifierWatcher; to learn the interface's shape it
// first asks the watcher's name for a description, with auto-start. Where the
// bus can start a watcher that never comes, that question holds the user
// interface for D-Bus's 25 seconds. Telling Qt's session-bus connection the
// shape beforehand leaves only the property read, which Qt makes only when
// the watcher already runs: a watcher that is not running is never started.
// Call on the main thread before the first tray icon is made. Returns false
// when there was no session bus to tell (then Qt asks nothing either).
bool TellQtTheTrayWatcherShape();

}  // namespace vigilo
