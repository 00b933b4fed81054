#pragma once

#include <string>

namespace vigilo {

// Keeps other Vigilo processes out of a directory's data files for the length
// of one load or save: an exclusive, non-blocking flock on <dir>/vigilo.lock.
// A lock held elsewhere (another process, or another open of the lock file)
// is not waited for: held() is false and the operation fails.
class DirectoryLock {
public:
    explicit DirectoryLock(const std::string& dir);
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;
    ~DirectoryLock();

    bool held() const { return held_; }

    static constexpr const char* kFileName = "vigilo.lock";

private:
    int fd_ = -1;
    bool held_ = false;
};

}  // namespace vigilo
