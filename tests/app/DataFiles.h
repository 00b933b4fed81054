/*
 * Builds posts files and a setup.dat as raw bytes at fixed offsets, and takes such bytes apart
 * again. RecordBytes turns a TopicBytes into one record inside a zeroed string, so the bytes it
 * does not set stay zero; WritePosts joins the records with no header or separator and hands them
 * to WriteFile. SetupFileBytes lays out a SetupBytes in the same way. Get32 and FieldAt read at an
 * offset the caller has to know.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The data files as bytes, built and read with the standard library alone,
// never with the code under test.
namespace vigilo::test {

// The last flag sits at offset 539, so record n of a posts file starts at n * 540.
inline constexpr std::size_t kRecord = 540;

struct TopicBytes {
    std::string name;  // Windows-1251
    uint32_t forum = 3;
    uint32_t id = 0;
    int32_t replies = 0;
    int32_t viewed = 0;
    std::string session;  // Windows-1251
    double lastQuery = 0.0;
    uint8_t isNew = 0;
    uint8_t expected = 0;
};

inline void Put32(std::string& bytes, std::size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

inline uint32_t Get32(std::string_view bytes, std::size_t at) {
    uint32_t value = 0;
    // Going through unsigned char keeps a byte such as 0xff from being sign-extended over the bits
    // already gathered.
    for (int i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

inline std::string RecordBytes(const TopicBytes& t) {
    std::string b(kRecord, '\0');
    // A text field spans 255 bytes and takes at most 254 of text: a 300-byte name fills 0 to 253,
    // byte 254 stays NUL and the forum follows at 255.
    std::memcpy(b.data(), t.name.data(), std::min<std::size_t>(t.name.size(), 254));
    Put32(b, 255, t.forum);
    Put32(b, 259, t.id);
    Put32(b, 263, static_cast<uint32_t>(t.replies));
    Put32(b, 267, static_cast<uint32_t>(t.viewed));
    std::memcpy(b.data() + 271, t.session.data(), std::min<std::size_t>(t.session.size(), 254));
    // The double goes in as the host stores it, at 526 to 533; bytes 534 to 537 stay zero.
    std::memcpy(b.data() + 526, &t.lastQuery, 8);
    b[538] = static_cast<char>(t.isNew);
    b[539] = static_cast<char>(t.expected);
    return b;
}

// A record's text field up to its first NUL.
inline std::string FieldAt(std::string_view bytes, std::size_t at, std::size_t width) {
    const std::string_view field = bytes.substr(at, width);
    return std::string(field.substr(0, field.find('\0')));
}

inline std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void WritePosts(const std::string& path, const std::vector<TopicBytes>& topics) {
    std::string bytes;
    for (const TopicBytes& t : topics) bytes += RecordBytes(t);
    WriteFile(path, bytes);
}

// A setup.dat: every text field in grid order, the two numbers little-endian.
struct SetupBytes {
    std::string checkerUrl;
    std::string postVar = "post_id";
    std::string nameKey = "name";
    std::string countKey = "how_many";
    std::string forumUrl = "http://forum.example/forums/index.php";
    std::string topicVar = "t";
    std::string forumVar = "f";
    std::string sessionVar = "s";
    std::string startVar = "st";
    std::string extraVars = "act=ST";
    uint32_t interval = 3600;
    uint32_t proxyPort = 0;  // with no proxy host
};

inline std::string SetupFileBytes(const SetupBytes& s) {
    std::string b(2442, '\0');
    auto text = [&b](std::size_t at, const std::string& value) {
        // Nothing cuts the value, so it must fit before the next field: postVar has the 100 bytes
        // from 512 to 611.
        std::memcpy(b.data() + at, value.data(), value.size());
    };
    text(0, s.checkerUrl);
    text(512, s.postVar);
    text(612, s.nameKey);
    text(712, s.countKey);
    text(812, s.forumUrl);
    text(1324, s.topicVar);
    text(1424, s.forumVar);
    text(1524, s.sessionVar);
    text(1624, s.startVar);
    text(1724, s.extraVars);
    Put32(b, 1979, s.interval);
    Put32(b, 2238, s.proxyPort);
    return b;
}

}  // namespace vigilo::test
