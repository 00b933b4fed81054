#include "platform/DataFileReader.h"

#include "platform/FileOperations.h"

namespace vigilo {

DataFileReader::DataFileReader(const std::string& dir, std::string_view name, std::size_t maxSize)
    : path_(JoinPath(dir, name)), maxSize_(maxSize), lock_(dir) {
    if (lock_.held()) RemoveLeftoverTemporaries(path_);
}

int DataFileReader::Read(std::string& bytes) {
    const ReplacedFileName file = ReplacedFile(path_);
    if (file.foreign) return kFileForeignLink;
    if (file.file.empty()) return kFileFailed;
    // The name was resolved link by link: a link put in its place since then
    // is not followed.
    const int result = ReadWholeFile(file.file, bytes, maxSize_, false);
    // There but unreadable: kept from the next save like a damaged file.
    if (result == kFileWrongSize || (result == kFileFailed && IsRegularFile(file.file)))
        KeepAside();
    return result;
}

void DataFileReader::KeepAside() {
    if (lock_.held()) MoveAside(path_);
}

}  // namespace vigilo
