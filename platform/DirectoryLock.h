#pragma once

#include <chrono>
#include <string>

namespace vigilo {

// Keeps other Vigilo processes out of a directory's data files for the length
// of one load or save: an exclusive flock on <dir>/vigilo.lock. A lock held
// elsewhere (another process, or another open of the lock file) is waited for
// a short while only, as another Vigilo holds it just for one save; then
// held() is false.
class DirectoryLock {
public:
    explicit DirectoryLock(const std::string& dir, std::chrono::milliseconds wait = kWait);
    // The lock of the directory open as dirfd, its lock file opened in it:
    // the very folder a check found, whatever its name leads to by now.
    explicit DirectoryLock(int dirfd, std::chrono::milliseconds wait = kWait);
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;
    ~DirectoryLock();

    bool held() const { return held_; }

    static constexpr const char* kFileName = "vigilo.lock";
    static constexpr std::chrono::milliseconds kWait{1000};

private:
    void Take(int dirfd, const char* name, std::chrono::milliseconds wait);

    int fd_ = -1;
    bool held_ = false;
};

}  // namespace vigilo
