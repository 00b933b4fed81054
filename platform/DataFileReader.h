#pragma once

#include <string>
#include <string_view>

#include "platform/DirectoryLock.h"

namespace vigilo {

// The read of one data file for a load. Saves replace files by a rename, so
// the read sees one whole version with or without the directory lock; without
// it a load must still succeed, or start-up would go on empty and its next
// save would replace the user's file. The lock, when it can be had, is needed
// only to change the directory: to clear the temporaries of saves cut short
// and to keep a file aside that the load cannot take.
class DataFileReader {
public:
    // maxSize: the longest file a load takes; a longer one is damage.
    DataFileReader(const std::string& dir, std::string_view name, std::size_t maxSize);

    // ReadWholeFile's result, or kFileForeignLink for a name that is (or leads
    // through) a symbolic link of another user, which is not read. A file
    // that is there but cannot be read, comes short or is longer than maxSize
    // is already kept aside.
    int Read(std::string& bytes);
    // Keeps a file aside that was read but is damaged.
    void KeepAside();

private:
    std::string path_;
    std::size_t maxSize_;
    DirectoryLock lock_;
};

}  // namespace vigilo
