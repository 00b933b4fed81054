#pragma once

#include <string>
#include <string_view>

namespace vigilo {

// Result codes of the data-file operations. Callers test for kFileOk only.
inline constexpr int kFileOk = 0;
inline constexpr int kFileWrongSize = 1;  // wrong size, or a read failed or came short
inline constexpr int kFileFailed = 5;     // opening, creating or writing failed
inline constexpr int kFileNothingToDo = 6;

// dir + "/" + name, with no second separator when dir already ends in one.
std::string JoinPath(const std::string& dir, std::string_view name);

// Replaces path with exactly these bytes, or leaves the former file as it was:
// the bytes go to a temporary file in the same directory (".<name>.XXXXXX"),
// which is synced and renamed over path. kFileOk or kFileFailed.
int ReplaceFileAtomically(const std::string& path, std::string_view bytes);

// Reads a whole regular file into bytes. kFileOk; kFileFailed when it cannot
// be opened or is not a regular file (bytes untouched); kFileWrongSize when a
// read fails or ends before the size the file had when it was opened.
int ReadWholeFile(const std::string& path, std::string& bytes);

// Whether path names a regular file (after symbolic links), readable or not.
bool IsRegularFile(const std::string& path);

// Deletes the temporary files that saves of path cut short by a crash or a
// power cut left beside it. Only while no save of path can be running: under
// the directory lock.
void RemoveLeftoverTemporaries(const std::string& path);

// Keeps a damaged data file for the user: renames path to path + ".bad", or
// ".bad.1", ".bad.2", ... whichever is free; never replaces an earlier one.
bool MoveAside(const std::string& path);

}  // namespace vigilo
