#include "platform/DirectoryLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>
#include <thread>

#include "platform/FileOperations.h"

namespace vigilo {

DirectoryLock::DirectoryLock(const std::string& dir, std::chrono::milliseconds wait) {
    Take(AT_FDCWD, JoinPath(dir, kFileName).c_str(), wait);
}

DirectoryLock::DirectoryLock(int dirfd, std::chrono::milliseconds wait) {
    Take(dirfd, kFileName, wait);
}

void DirectoryLock::Take(int dirfd, const char* path, std::chrono::milliseconds wait) {
    fd_ = ::openat(dirfd, path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0 && (errno == EACCES || errno == EROFS)) {
        // A directory we may not write to: an existing lock file still locks
        // when opened for reading.
        fd_ = ::openat(dirfd, path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        // With no lock file there, no Vigilo can replace a file in this
        // directory either, so reading without the lock is safe.
        if (fd_ < 0 && errno == ENOENT) {
            held_ = true;
            return;
        }
    }
    if (fd_ < 0) return;
    // flock has no timed form: poll, a save elsewhere takes milliseconds.
    const auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            held_ = true;
            return;
        }
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= end) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

DirectoryLock::~DirectoryLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace vigilo
