#include "DirectoryLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>

#include "AtomicFile.h"

namespace vigilo {

DirectoryLock::DirectoryLock(const std::string& dir) {
    const std::string path = JoinPath(dir, kFileName);
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0 && (errno == EACCES || errno == EROFS)) {
        // A directory we may not write to: an existing lock file still locks
        // when opened for reading.
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        // With no lock file there, no Vigilo can replace a file in this
        // directory either, so reading without the lock is safe.
        if (fd_ < 0 && errno == ENOENT) {
            held_ = true;
            return;
        }
    }
    if (fd_ < 0) return;
    int rc;
    do rc = ::flock(fd_, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    held_ = rc == 0;
}

DirectoryLock::~DirectoryLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace vigilo
