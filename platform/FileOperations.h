#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vigilo {

// Result codes of the data-file operations. Callers test for kFileOk, and for
// kFileForeignLink where the user must hear of it.
inline constexpr int kFileOk = 0;
inline constexpr int kFileWrongSize = 1;  // wrong size, or a read failed or came short
inline constexpr int kFileFailed = 5;     // opening, creating or writing failed
inline constexpr int kFileNothingToDo = 6;
// The name is a symbolic link of another user (or leads through one): it is
// neither read nor written through.
inline constexpr int kFileForeignLink = 7;

// dir + "/" + name, with no second separator when dir already ends in one.
std::string JoinPath(const std::string& dir, std::string_view name);

// The file that a save of path replaces. A symbolic link is followed only
// when this user or root owns it, the rule of the kernel's protected_symlinks,
// for every link on the way: in a folder others may write to, another user's
// link would turn a save into an overwrite of any file this user may write.
// The way is walked by directory descriptors, every step opened without
// following a link and checked as opened, and the saves, reads, locks and
// kept-aside names below work in the folder so found, so that a folder of
// another user swapped for a link of theirs after the check leads nowhere.
struct ReplacedFileName {
    // path itself, or the file its links finally lead to, as an absolute name
    // with no link left in it. Empty for a link that points nowhere (dangling,
    // or a loop) and for a foreign one. Names are bytes, never decoded.
    std::string file;
    bool foreign = false;  // a link on the way belongs to another user
};
ReplacedFileName ReplacedFile(const std::string& path);

// Replaces path with exactly these bytes, or leaves the former file as it was:
// the bytes go to a temporary file in the same directory (".<name>.XXXXXX"),
// which is synced and renamed over path. When path is a symbolic link, the
// file it points to is replaced in its own directory, under that directory's
// lock too, and the link stays; a link that points nowhere is a failure.
// The file keeps the former one's permissions, with its user's read and write
// always on; a new file is private (0600).
// kFileOk, kFileFailed, or kFileForeignLink with nothing written anywhere.
int ReplaceFileAtomically(const std::string& path, std::string_view bytes);

// Puts exactly these bytes at path, or leaves whatever was there: like
// ReplaceFileAtomically, but path itself is replaced. A symbolic link at path
// gives way to a regular file and the file it pointed to stays untouched; no
// directory lock is taken. 0, or the errno value of the step that failed.
int PutFileAtomically(const std::string& path, std::string_view bytes);

// Makes the directory path and any missing parents with this mode (before the
// umask). 0 when it is a directory afterwards, else the errno value that
// stopped it (ENOTDIR when a part of it is something else).
int MakeDirectories(const std::string& path, unsigned mode);

// Removes the name path: a symbolic link goes, never the file it points to.
// 0 when path is gone afterwards (it may never have been there), else errno.
int RemoveName(const std::string& path);

// The absolute name of path with every symbolic link, "." and ".." resolved;
// empty when path does not exist. Names are bytes, never decoded.
std::string CanonicalPath(const std::string& path);

// Reads a whole regular file into bytes. kFileOk; kFileFailed when it cannot
// be opened or is not a regular file (bytes untouched), or is a symbolic link
// and followLinks is false; kFileWrongSize when it is longer than maxSize
// (refused before anything is allocated for it), or a read fails or ends
// before the size the file had when it was opened.
int ReadWholeFile(const std::string& path, std::string& bytes, std::size_t maxSize,
                  bool followLinks = true);

// Reads the file a save of path replaces, found as ReplacedFile finds it and
// opened in the folder that walk checked, by its descriptor: a folder or file
// swapped for a link since is not followed. ReadWholeFile's results, or
// kFileForeignLink; kFileFailed for a link that leads nowhere. *present tells
// whether a regular file is there (readable or not): one this user may not
// open, or the one opened; not a link or a folder swapped in since the walk.
int ReadReplacedFile(const std::string& path, std::string& bytes, std::size_t maxSize,
                     bool* present = nullptr);

// Whether path names a regular file (after symbolic links), readable or not.
bool IsRegularFile(const std::string& path);

// Whether users other than this one may add or replace names in dir: it is
// writable by others, or by a group that is not the user's private group, and
// it is not a sticky folder of the user's own (in which no one else may
// remove or rename what the user made). A data file there may be a link that
// someone else put in its place before the first save.
bool OthersMayWriteIn(const std::string& dir);

// Deletes the temporary files that saves of path cut short by a crash or a
// power cut left beside it, and beside the file it links to. Only while no
// save of path can be running: under the directory lock of path's directory
// (the linked file's directory is locked here, and left alone when its lock
// is held elsewhere).
void RemoveLeftoverTemporaries(const std::string& path);

// Keeps a damaged data file for the user: renames path to path + ".bad", or
// ".bad.1", ".bad.2", ... whichever is free; never replaces an earlier one.
// A symbolic link stays in place: the file it points to gets a second name
// beside it, "<target>.bad" and so on, so that the next save replaces the
// target through the link while the damaged content stays kept. Where that
// second name cannot be made, the link itself is moved aside. A foreign link
// (see ReplacedFile) is left alone: false.
bool MoveAside(const std::string& path);

}  // namespace vigilo
