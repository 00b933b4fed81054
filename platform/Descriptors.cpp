#include "platform/Descriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>

namespace vigilo {

std::vector<int> OpenDescriptors() {
    std::vector<int> fds;
    DIR* listing = ::opendir("/proc/self/fd");
    if (!listing) return fds;
    const int own = ::dirfd(listing);
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        const int fd = std::atoi(entry->d_name);
        if (fd != own) fds.push_back(fd);
    }
    ::closedir(listing);
    std::sort(fds.begin(), fds.end());
    return fds;
}

void MarkNewSocketsCloseOnExec(const std::vector<int>& before) {
    // A number closed and reused by another thread meanwhile is another
    // descriptor of ours: close-on-exec suits it just as well.
    for (const int fd : OpenDescriptors()) {
        if (std::binary_search(before.begin(), before.end(), fd)) continue;
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && (flags & FD_CLOEXEC) == 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

}  // namespace vigilo
