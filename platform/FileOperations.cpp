#include "platform/FileOperations.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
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
#include <vector>

#include "platform/DirectoryLock.h"

namespace vigilo {

namespace {

// Closes a descriptor on every path out of a function.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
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
    int fd_;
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
bool SyncDirectory(const std::string& dir) {
    Descriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return false;
    return FsyncRetrying(fd.get()) == 0 || errno == EINVAL;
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

// realpath done by hand, link by link, so that each link's owner is seen
// before the link is followed. The folder part of path is where the caller
// works and is taken as it resolves.
ReplacedFileName FollowOwnLinks(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> folder(
        ::realpath(DirectoryOf(path).c_str(), nullptr), &std::free);
    if (!folder) return {};
    std::string resolved = folder.get();
    std::vector<std::string> rest;
    PushParts(rest, NameOf(path));
    int links = 0;
    while (!rest.empty()) {
        const std::string part = std::move(rest.back());
        rest.pop_back();
        if (part == "..") {
            resolved = DirectoryOf(resolved);
            continue;
        }
        std::string next = JoinPath(resolved, part);
        struct stat info {};
        if (::lstat(next.c_str(), &info) != 0) return {};
        if (S_ISLNK(info.st_mode)) {
            if (!IsOwnLink(info)) return {std::string(), true};
            if (++links > kMaxLinksFollowed) return {};
            // Some file systems give links no size: a buffer for the longest name.
            std::string target(PATH_MAX + 1, '\0');
            const ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
            if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return {};
            target.resize(static_cast<std::size_t>(n));
            if (target.front() == '/') resolved = "/";
            PushParts(rest, target);
            continue;
        }
        if (!rest.empty() && !S_ISDIR(info.st_mode)) return {};
        resolved = std::move(next);
    }
    return {resolved, false};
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

bool SameDirectory(const std::string& a, const std::string& b) {
    struct stat first {
    }, second{};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Takes the directory lock of the folder a link leads into, when that is not
// the folder of the link itself (whose lock the caller holds): other Vigilo
// processes may save that file through their own links, or as their own.
// false when that lock is needed and held elsewhere.
bool LockLinkTarget(std::optional<DirectoryLock>& lock, const std::string& path,
                    const std::string& target) {
    if (target == path || SameDirectory(DirectoryOf(path), DirectoryOf(target))) return true;
    lock.emplace(DirectoryOf(target));
    return lock->held();
}

void RemoveTemporariesBeside(const std::string& path) {
    const std::string dir = DirectoryOf(path);
    const std::string name = NameOf(path);
    DIR* listing = ::opendir(dir.c_str());
    if (!listing) return;
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(listing))
        if (IsTemporaryOf(entry->d_name, name)) leftovers.emplace_back(entry->d_name);
    ::closedir(listing);
    for (const std::string& leftover : leftovers) {
        const std::string victim = JoinPath(dir, leftover);
        struct stat info {};
        // Only files such a save could have made: never a link or a folder.
        if (::lstat(victim.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(victim.c_str());
    }
}

// Offers `place` the names path + ".bad", ".bad.1", ... in turn until it
// makes one: it returns 0 once it has, or the errno of its failure, and only
// EEXIST (the name is taken) moves on to the next. false when none was made.
template <typename Place>
bool PutAside(const std::string& path, Place place) {
    for (int n = 0; n < 1000; ++n) {
        const std::string target = path + ".bad" + (n == 0 ? "" : "." + std::to_string(n));
        const int error = place(target);
        if (error == 0) {
            SyncDirectory(DirectoryOf(path));
            return true;
        }
        if (error != EEXIST) return false;
    }
    return false;
}

// Replaces target (never followed: a link there is itself replaced) through
// a synced temporary file beside it. 0, or the errno value of the failed step.
int WriteOver(const std::string& target, std::string_view bytes) {
    const std::string dir = DirectoryOf(target);
    std::string temp = JoinPath(dir, "." + NameOf(target) + ".XXXXXX");
    Descriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) return errno;

    // A replaced file keeps its permissions; a new one is private (mkostemp's 0600).
    struct stat former {};
    if (::lstat(target.c_str(), &former) == 0 && S_ISREG(former.st_mode))
        ::fchmod(fd.get(), former.st_mode & 07777);

    int error = 0;
    if (!WriteAll(fd.get(), bytes) || FsyncRetrying(fd.get()) != 0 || !fd.Close() ||
        ::rename(temp.c_str(), target.c_str()) != 0) {
        error = errno;
        ::unlink(temp.c_str());
        return error != 0 ? error : EIO;
    }
    return SyncDirectory(dir) ? 0 : errno;
}

// Gives path a second name, the first free of path + ".bad", ".bad.1", ...;
// the file itself stays. false when no such name can be made.
bool LinkAside(const std::string& path) {
    return PutAside(path, [&path](const std::string& target) {
        return ::link(path.c_str(), target.c_str()) == 0 ? 0 : errno;
    });
}

}  // namespace

ReplacedFileName ReplacedFile(const std::string& path) {
    if (!IsLink(path)) return {path, false};
    return FollowOwnLinks(path);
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
    const ReplacedFileName replaced = ReplacedFile(path);
    if (replaced.foreign) return kFileForeignLink;
    const std::string& target = replaced.file;
    if (target.empty()) return kFileFailed;
    std::optional<DirectoryLock> targetLock;
    if (!LockLinkTarget(targetLock, path, target)) return kFileFailed;
    return WriteOver(target, bytes) == 0 ? kFileOk : kFileFailed;
}

int PutFileAtomically(const std::string& path, std::string_view bytes) {
    return WriteOver(path, bytes);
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
        SyncDirectory(DirectoryOf(path));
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
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK |
                                           (followLinks ? 0 : O_NOFOLLOW)));
    if (fd.get() < 0) return kFileFailed;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return kFileFailed;
    // The size comes from the disk: a damaged or sparse file may claim terabytes.
    if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) > maxSize) return kFileWrongSize;

    std::string content(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::read(fd.get(), content.data() + done, content.size() - done);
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
    RemoveTemporariesBeside(path);
    // A save through a link leaves its temporary beside the linked file.
    const std::string target = ReplacedFile(path).file;
    if (target.empty() || target == path) return;
    std::optional<DirectoryLock> targetLock;
    if (LockLinkTarget(targetLock, path, target)) RemoveTemporariesBeside(target);
}

bool MoveAside(const std::string& path) {
    if (IsLink(path)) {
        const ReplacedFileName replaced = ReplacedFile(path);
        if (replaced.foreign) return false;
        const std::string& target = replaced.file;
        if (!target.empty() && IsRegularFile(target) && LinkAside(target)) return true;
    }
    return PutAside(path, [&path](const std::string& target) {
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
        if (errno != EINVAL) return errno;
        // A file system without RENAME_NOREPLACE: link() refuses an existing
        // name just as well.
        if (::link(path.c_str(), target.c_str()) != 0) return errno;
        ::unlink(path.c_str());
        return 0;
    });
}

}  // namespace vigilo
