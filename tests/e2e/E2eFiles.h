#pragma once

// The program's data files as the end-to-end tests write and read them.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace vigilo::test {

constexpr std::size_t kRecord = 540;

inline std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline void Put32(std::string& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

inline uint32_t Get32(const std::string& b, std::size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
    return v;
}

// One posts.dat record.
inline std::string Record(const std::string& name, uint32_t forum, uint32_t id, int32_t replies,
                          int32_t viewed) {
    std::string b(kRecord, '\0');
    std::memcpy(b.data(), name.data(), name.size());
    Put32(b, 255, forum);
    Put32(b, 259, id);
    Put32(b, 263, static_cast<uint32_t>(replies));
    Put32(b, 267, static_cast<uint32_t>(viewed));
    const double lastQuery = 45365.5;
    std::memcpy(b.data() + 526, &lastQuery, 8);
    return b;
}

// A setup.dat asking checkerUrl, polling every intervalSeconds.
inline std::string SetupFile(const std::string& checkerUrl, uint32_t intervalSeconds = 3600) {
    std::string b(2442, '\0');
    auto text = [&b](std::size_t at, const std::string& v) {
        std::memcpy(b.data() + at, v.data(), v.size());
    };
    text(0, checkerUrl);
    text(512, "post_id");
    text(612, "name");
    text(712, "how_many");
    text(812, "http://forum.example/forums/index.php");
    text(1324, "t");
    text(1424, "f");
    text(1524, "s");
    text(1624, "st");
    text(1724, "act=ST");
    Put32(b, 1979, intervalSeconds);
    return b;
}

}  // namespace vigilo::test
