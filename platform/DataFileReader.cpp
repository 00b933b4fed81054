#include "platform/DataFileReader.h"

#include "platform/FileOperations.h"

namespace vigilo {

DataFileReader::DataFileReader(const std::string& dir, std::string_view name, std::size_t maxSize)
    : path_(JoinPath(dir, name)), maxSize_(maxSize), lock_(dir) {
    if (lock_.held()) RemoveLeftoverTemporaries(path_);
}

int DataFileReader::Read(std::string& bytes) {
    const int result = ReadWholeFile(path_, bytes, maxSize_);
    // There but unreadable: kept from the next save like a damaged file.
    if (result == kFileWrongSize || (result == kFileFailed && IsRegularFile(path_))) KeepAside();
    return result;
}

void DataFileReader::KeepAside() {
    if (lock_.held()) MoveAside(path_);
}

}  // namespace vigilo
