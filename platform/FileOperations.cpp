#include "platform/FileOperations.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/DirectoryLock.h"

namespace vigilo {

namespace {

// Closes a descriptor on every path out of a function.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now and reports whether the close succeeded: a delayed write
    // error can first show up here.
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_ = -1;
};

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

int FsyncRetrying(int fd) {
    int rc;
    do rc = ::fsync(fd);
    while (rc != 0 && errno == EINTR);
    return rc;
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return path.substr(slash == std::string::npos ? 0 : slash + 1);
}

// What mkostemp makes of ".<name>.XXXXXX": six letters or digits.
bool IsTemporaryOf(std::string_view entry, std::string_view name) {
    const std::size_t prefix = name.size() + 2;
    if (entry.size() != prefix + 6 || entry[0] != '.' || entry.substr(1, name.size()) != name ||
        entry[prefix - 1] != '.')
        return false;
    for (const char c : entry.substr(prefix))
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Makes a rename durable. Some file systems cannot sync a directory (EINVAL);
// there the rename is as durable as that file system allows.
bool SyncDirectory(int dirfd) {
    return FsyncRetrying(dirfd) == 0 || errno == EINVAL;
}

// The folder path names, open for what is done in it: read where it may be
// read (a listing, a sync), else only as a place (O_PATH), where a sync fails
// as the open for it would.
Descriptor OpenFolder(const std::string& dir) {
    Descriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) fd = Descriptor(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return fd;
}

bool IsLink(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// As the kernel counts them before giving up with ELOOP.
constexpr int kMaxLinksFollowed = 40;

// A link that this user or root made: the only ones a data file follows.
bool IsOwnLink(const struct stat& info) {
    return info.st_uid == ::geteuid() || info.st_uid == 0;
}

// Appends the parts of a path to `rest`, which is walked from its back.
void PushParts(std::vector<std::string>& rest, std::string_view text) {
    std::vector<std::string> parts;
    while (!text.empty()) {
        const std::size_t slash = text.find('/');
        const std::string_view part = text.substr(0, slash);
        if (!part.empty() && part != ".") parts.emplace_back(part);
        text.remove_prefix(slash == std::string_view::npos ? text.size() : slash + 1);
    }
    rest.insert(rest.end(), parts.rbegin(), parts.rend());
}

// Where a save of a data file writes: the folder that holds the file, open,
// and the file's name in it.
struct FoundFile {
    Descriptor folder;
    std::string name;
    std::string file;  // the absolute name, for ReplacedFile
    bool foreign = false;
    bool found() const { return folder.get() >= 0; }
};

// realpath done by hand, link by link, so that each link's owner is seen
// before the link is followed. Every step is opened relative to the folder
// the step before opened, never following a link (O_NOFOLLOW), and what was
// opened is what is checked (fstat): another user who swaps a folder on the
// way for a link of theirs, between the check and the write, cannot send the
// write anywhere else. The folder part of path is where the caller works and
// is taken as it resolves.
FoundFile FollowOwnLinks(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> folder(
        ::realpath(DirectoryOf(path).c_str(), nullptr), &std::free);
    if (!folder) return {};
    std::string resolved = folder.get();
    // The folders walked into, the last one current: ".." goes back one.
    std::vector<Descriptor> folders;
    folders.emplace_back(::open(resolved.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folders.back().get() < 0) return {};
    std::vector<std::string> rest;
    PushParts(rest, NameOf(path));
    int links = 0;
    while (!rest.empty()) {
        const std::string part = std::move(rest.back());
        rest.pop_back();
        if (part == "..") {
            resolved = DirectoryOf(resolved);
            if (folders.size() > 1) {
                folders.pop_back();
            } else {
                Descriptor up(::openat(folders.back().get(), "..",
                                       O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (up.get() < 0) return {};
                folders.back() = std::move(up);
            }
            continue;
        }
        Descriptor next(
            ::openat(folders.back().get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat info {};
        if (next.get() < 0 || ::fstat(next.get(), &info) != 0) return {};
        if (S_ISLNK(info.st_mode)) {
            if (!IsOwnLink(info)) return {Descriptor(), std::string(), std::string(), true};
            if (++links > kMaxLinksFollowed) return {};
            // Some file systems give links no size: a buffer for the longest name.
            std::string target(PATH_MAX + 1, '\0');
            const ssize_t n = ::readlinkat(next.get(), "", target.data(), target.size());
            if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return {};
            target.resize(static_cast<std::size_t>(n));
            if (target.front() == '/') {
                resolved = "/";
                folders.clear();
                folders.emplace_back(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (folders.back().get() < 0) return {};
            }
            PushParts(rest, target);
            continue;
        }
        if (!rest.empty()) {
            if (!S_ISDIR(info.st_mode)) return {};
            resolved = JoinPath(resolved, part);
            folders.push_back(std::move(next));
            continue;
        }
        // The file's folder, opened again for reading (listings, syncs) from
        // the very folder checked; only as a place where it may not be read.
        FoundFile found;
        found.folder =
            Descriptor(::openat(folders.back().get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (found.folder.get() < 0) found.folder = std::move(folders.back());
        found.name = part;
        found.file = JoinPath(resolved, part);
        return found;
    }
    return {};
}

// The file a save of path replaces, as ReplacedFile tells it, with its folder
// open. A path that is no link is found in its own folder.
FoundFile FindReplacedFile(const std::string& path) {
    if (IsLink(path)) return FollowOwnLinks(path);
    FoundFile found;
    found.folder = OpenFolder(DirectoryOf(path));
    if (!found.found()) return {};
    found.name = NameOf(path);
    found.file = path;
    return found;
}

// Whether gid is the user's own group of one (Debian gives each user a group
// of the same name and nobody else): group write access there is the user's.
bool IsPrivateGroup(gid_t gid) {
    const passwd* user = ::getpwuid(::geteuid());
    if (!user || user->pw_gid != gid) return false;
    const std::string name = user->pw_name;
    const group* entry = ::getgrgid(gid);
    return entry && name == entry->gr_name && (!entry->gr_mem || !entry->gr_mem[0]);
}

bool SameDirectory(const std::string& dir, int fd) {
    struct stat first {
    }, second{};
    return ::stat(dir.c_str(), &first) == 0 && ::fstat(fd, &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Takes the directory lock of the folder a link leads into, when that is not
// the folder of the link itself (whose lock the caller holds): other Vigilo
// processes may save that file through their own links, or as their own.
// The lock file is opened in the folder found, never by its name again.
// false when that lock is needed and held elsewhere.
bool LockLinkTarget(std::optional<DirectoryLock>& lock, const std::string& path,
                    const FoundFile& target) {
    if (target.file == path || SameDirectory(DirectoryOf(path), target.folder.get())) return true;
    lock.emplace(target.folder.get());
    return lock->held();
}

void RemoveTemporariesBeside(int dirfd, const std::string& name) {
    // fdopendir takes the descriptor it is given: a copy of it.
    const int copy = ::fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return;
    DIR* listing = ::fdopendir(copy);
    if (!listing) {
        ::close(copy);
        return;
    }
    // The copy shares its reading position with the original.
    ::rewinddir(listing);
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(listing))
        if (IsTemporaryOf(entry->d_name, name)) leftovers.emplace_back(entry->d_name);
    ::closedir(listing);
    for (const std::string& leftover : leftovers) {
        struct stat info {};
        // Only files such a save could have made: never a link or a folder.
        if (::fstatat(dirfd, leftover.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode))
            ::unlinkat(dirfd, leftover.c_str(), 0);
    }
}

// Offers `place` the names name + ".bad", ".bad.1", ... in dirfd in turn until
// it makes one: it returns 0 once it has, or the errno of its failure, and
// only EEXIST (the name is taken) moves on to the next. false when none was
// made.
template <typename Place>
bool PutAside(int dirfd, const std::string& name, Place place) {
    for (int n = 0; n < 1000; ++n) {
        const std::string target = name + ".bad" + (n == 0 ? "" : "." + std::to_string(n));
        const int error = place(target);
        if (error == 0) {
            SyncDirectory(dirfd);
            return true;
        }
        if (error != EEXIST) return false;
    }
    return false;
}

// Makes a new temporary file ".<name>.XXXXXX" in dirfd as mkostemp would (six
// letters or digits, 0600), into `temp`. The descriptor, or -1 with errno.
int MakeTemporary(int dirfd, const std::string& name, std::string& temp) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6] = {};
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return -1;
        temp = "." + name + ".";
        for (const unsigned char r : random) temp += kLetters[r % (sizeof kLetters - 1)];
        const int fd =
            ::openat(dirfd, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Replaces name in dirfd (never followed: a link there is itself replaced)
// through a synced temporary file beside it. 0, or the errno value of the
// failed step.
int WriteOver(int dirfd, const std::string& name, std::string_view bytes) {
    std::string temp;
    Descriptor fd(MakeTemporary(dirfd, name, temp));
    if (fd.get() < 0) return errno;

    // A replaced file keeps its permissions, but for any that shut out its
    // own user (chmod 000), which would shut out the next run too; a new one
    // is private (0600).
    struct stat former {};
    if (::fstatat(dirfd, name.c_str(), &former, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(former.st_mode))
        ::fchmod(fd.get(), (former.st_mode & 07777) | S_IRUSR | S_IWUSR);

    int error = 0;
    if (!WriteAll(fd.get(), bytes) || FsyncRetrying(fd.get()) != 0 || !fd.Close() ||
        ::renameat(dirfd, temp.c_str(), dirfd, name.c_str()) != 0) {
        error = errno;
        ::unlinkat(dirfd, temp.c_str(), 0);
        return error != 0 ? error : EIO;
    }
    return SyncDirectory(dirfd) ? 0 : errno;
}

// Gives name in dirfd a second name, the first free of name + ".bad",
// ".bad.1", ...; the file itself stays. false when no such name can be made.
bool LinkAside(int dirfd, const std::string& name) {
    return PutAside(dirfd, name, [dirfd, &name](const std::string& target) {
        return ::linkat(dirfd, name.c_str(), dirfd, target.c_str(), 0) == 0 ? 0 : errno;
    });
}

int ReadOpened(int fd, std::string& bytes, std::size_t maxSize) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return kFileFailed;
    // The size comes from the disk: a damaged or sparse file may claim terabytes.
    if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) > maxSize) return kFileWrongSize;

    std::string content(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::read(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return kFileWrongSize;
        }
        if (n == 0) return kFileWrongSize;
        done += static_cast<std::size_t>(n);
    }
    bytes = std::move(content);
    return kFileOk;
}

constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

}  // namespace

ReplacedFileName ReplacedFile(const std::string& path) {
    if (!IsLink(path)) return {path, false};
    const FoundFile found = FollowOwnLinks(path);
    return {found.file, found.foreign};
}

std::string JoinPath(const std::string& dir, std::string_view name) {
    std::string path = dir;
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    return path;
}

int ReplaceFileAtomically(const std::string& path, std::string_view bytes) {
    // Renaming over a link would replace the link and cut the linked file
    // loose: the file it points to is the one replaced.
    // Everything is done in the folder the walk checked, by its descriptor:
    // the lock, the temporary file and the rename.
    const FoundFile target = FindReplacedFile(path);
    if (target.foreign) return kFileForeignLink;
    if (!target.found()) return kFileFailed;
    std::optional<DirectoryLock> targetLock;
    if (!LockLinkTarget(targetLock, path, target)) return kFileFailed;
    return WriteOver(target.folder.get(), target.name, bytes) == 0 ? kFileOk : kFileFailed;
}

int PutFileAtomically(const std::string& path, std::string_view bytes) {
    const Descriptor folder = OpenFolder(DirectoryOf(path));
    if (folder.get() < 0) return errno;
    return WriteOver(folder.get(), NameOf(path), bytes);
}

int MakeDirectories(const std::string& path, unsigned mode) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT) return errno;
    const std::string parent = DirectoryOf(path);
    if (parent != path && parent != "." && parent != "/") {
        if (const int error = MakeDirectories(parent, mode)) return error;
    }
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return errno;
    // Another process may have made it meanwhile: any directory there will do.
    if (::stat(path.c_str(), &info) != 0) return errno;
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

int RemoveName(const std::string& path) {
    if (::unlink(path.c_str()) == 0) {
        const Descriptor folder = OpenFolder(DirectoryOf(path));
        if (folder.get() >= 0) SyncDirectory(folder.get());
        return 0;
    }
    return errno == ENOENT ? 0 : errno;
}

std::string CanonicalPath(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                               &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

int ReadWholeFile(const std::string& path, std::string& bytes, std::size_t maxSize,
                  bool followLinks) {
    const Descriptor fd(::open(path.c_str(), kReadFlags | (followLinks ? 0 : O_NOFOLLOW)));
    if (fd.get() < 0) return kFileFailed;
    return ReadOpened(fd.get(), bytes, maxSize);
}

int ReadReplacedFile(const std::string& path, std::string& bytes, std::size_t maxSize,
                     bool* present) {
    if (present) *present = false;
    const FoundFile file = FindReplacedFile(path);
    if (file.foreign) return kFileForeignLink;
    if (!file.found()) return kFileFailed;
    // Opened in the folder the walk checked; a link put in the file's place
    // since then is not followed.
    const Descriptor fd(::openat(file.folder.get(), file.name.c_str(), kReadFlags | O_NOFOLLOW));
    struct stat info {};
    if (fd.get() < 0) {
        // Refused though a regular file is there: unreadable, but there. A
        // link or nothing in its place (swapped since the walk) is no file
        // of ours to keep aside.
        if (present && errno == EACCES)
            *present =
                ::fstatat(file.folder.get(), file.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(info.st_mode);
        return kFileFailed;
    }
    if (present) *present = ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode);
    return ReadOpened(fd.get(), bytes, maxSize);
}

bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool OthersMayWriteIn(const std::string& dir) {
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0) return false;
    const bool othersWrite =
        (info.st_mode & S_IWOTH) || ((info.st_mode & S_IWGRP) && !IsPrivateGroup(info.st_gid));
    const bool ownSticky = (info.st_mode & S_ISVTX) && info.st_uid == ::geteuid();
    return othersWrite && !ownSticky;
}

void RemoveLeftoverTemporaries(const std::string& path) {
    const Descriptor folder = OpenFolder(DirectoryOf(path));
    if (folder.get() >= 0) RemoveTemporariesBeside(folder.get(), NameOf(path));
    // A save through a link leaves its temporary beside the linked file.
    if (!IsLink(path)) return;
    const FoundFile target = FollowOwnLinks(path);
    if (!target.found()) return;
    std::optional<DirectoryLock> targetLock;
    if (LockLinkTarget(targetLock, path, target))
        RemoveTemporariesBeside(target.folder.get(), target.name);
}

bool MoveAside(const std::string& path) {
    if (IsLink(path)) {
        const FoundFile target = FollowOwnLinks(path);
        if (target.foreign) return false;
        struct stat info {};
        if (target.found() &&
            ::fstatat(target.folder.get(), target.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode) && LinkAside(target.folder.get(), target.name))
            return true;
    }
    const Descriptor folder = OpenFolder(DirectoryOf(path));
    if (folder.get() < 0) return false;
    const int dirfd = folder.get();
    const std::string name = NameOf(path);
    return PutAside(dirfd, name, [dirfd, &name](const std::string& target) {
        if (::renameat2(dirfd, name.c_str(), dirfd, target.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
        if (errno != EINVAL) return errno;
        // A file system without RENAME_NOREPLACE: link() refuses an existing
        // name just as well.
        if (::linkat(dirfd, name.c_str(), dirfd, target.c_str(), 0) != 0) return errno;
        ::unlinkat(dirfd, name.c_str(), 0);
        return 0;
    });
}

}  // namespace vigilo
