/*
 * Reads and writes whole files as raw bytes, lists a directory, and patches little-endian numbers
 * and text into an in-memory file image. The Put helpers overwrite bytes in place and never grow
 * the string, so a test sizes the image first, patches it, and then writes it out.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Plain file helpers for the data-file tests: they use the standard library
// only, never the code under test.
namespace vigilo::test {

// nullopt means the file could not be opened; an empty file gives an empty string instead.
inline std::optional<std::string> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Names in dir, sorted.
inline std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Lowest byte first whatever the host's order: 300 is 0x12c, stored as 2c 01 00 00.
inline void PutLe32(std::string& image, std::size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) image[offset + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

inline void PutDouble(std::string& image, std::size_t offset, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i) image[offset + i] = static_cast<char>((bits >> (8 * i)) & 0xff);
}

inline void PutText(std::string& image, std::size_t offset, std::string_view text) {
    std::copy(text.begin(), text.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace vigilo::test
