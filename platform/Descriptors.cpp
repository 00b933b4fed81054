/*
 * Lists the process's descriptors from /proc/self/fd and marks those absent from an earlier list:
 * a caller lists first, lets a library open its own, then marks.
 */
#include "platform/Descriptors.h"

#include <dirent.h>
#include <fcntl.h>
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
        // The descriptor opendir made shows up in its own listing, and is closed before the
        // return.
        if (fd != own) fds.push_back(fd);
    }
    ::closedir(listing);
    // readdir promises no order, and the binary_search over `before` needs an ascending one.
    std::sort(fds.begin(), fds.end());
    return fds;
}

void MarkNewDescriptorsCloseOnExec(const std::vector<int>& before) {
    for (const int fd : OpenDescriptors()) {
        if (std::binary_search(before.begin(), before.end(), fd)) continue;
        const auto number = static_cast<unsigned>(fd);
        if (::close_range(number, number, CLOSE_RANGE_CLOEXEC) == 0) continue;
        // Kernels before 5.11 lack the flag.
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && (flags & FD_CLOEXEC) == 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

}  // namespace vigilo
