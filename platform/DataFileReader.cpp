#include "platform/DataFileReader.h"

#include "platform/FileOperations.h"

namespace vigilo {

DataFileReader::DataFileReader(const std::string& dir, std::string_view name, std::size_t maxSize)
    : path_(JoinPath(dir, name)), maxSize_(maxSize), lock_(dir) {
    if (lock_.held()) RemoveLeftoverTemporaries(path_);
}

int DataFileReader::Read(std::string& bytes) {
    // The name is resolved link by link and read in the folder so found: a
    // link put in place of the file or a folder on the way is not followed.
    bool present = false;
    const int result = ReadReplacedFile(path_, bytes, maxSize_, &present);
    // There but unreadable: kept from the next save like a damaged file.
    if (result == kFileWrongSize || (result == kFileFailed && present)) KeepAside();
    return result;
}

void DataFileReader::KeepAside() {
    if (lock_.held()) MoveAside(path_);
}

}  // namespace vigilo
