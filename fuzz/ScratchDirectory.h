#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/DirectoryLock.h"

namespace vigilo::fuzz {

// A private directory for one fuzzing process, emptied between inputs and
// removed at exit. Under $TMPDIR, which run.sh points at a memory file system.
class ScratchDirectory {
public:
    ScratchDirectory() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vigilo-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::string& path() const { return path_; }
    std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

    void write(std::string_view name, const uint8_t* data, std::size_t size) const {
        const int fd = ::open(file(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) std::abort();
        for (std::size_t done = 0; done < size;) {
            const ssize_t n = ::write(fd, data + done, size - done);
            if (n <= 0) std::abort();
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    }

    // The whole file; empty when it cannot be read.
    std::string read(std::string_view name) const {
        std::string bytes;
        const int fd = ::open(file(name).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return bytes;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, static_cast<std::size_t>(n));
        ::close(fd);
        return bytes;
    }

    // Removes every file but the lock file, which the code under test keeps.
    void clear() const {
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            if (entry.path().filename() != DirectoryLock::kFileName)
                std::filesystem::remove_all(entry.path());
    }

    // How many files are left, the lock file excepted.
    std::size_t fileCount() const {
        std::size_t n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            n += entry.path().filename() != DirectoryLock::kFileName;
        return n;
    }

private:
    std::string path_;
};

}  // namespace vigilo::fuzz
