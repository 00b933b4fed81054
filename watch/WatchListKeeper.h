#pragma once

namespace vigilo {

// Whoever keeps the watch list on screen and on disk. The listener, the
// notices and the program's end all ask it the same two things; the
// interfaces they see derive from this one virtually, so the keeper
// implements each once.
class WatchListKeeper {
public:
    virtual ~WatchListKeeper() = default;
    // Quiet or attention tray icon; takes watchLock itself.
    virtual void UpdateTrayIcon() = 0;
    // Writes posts.dat; takes watchLock itself. The file result code.
    virtual int SavePosts() = 0;
};

}  // namespace vigilo
