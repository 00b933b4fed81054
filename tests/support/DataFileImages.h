/*
 * Builds byte images of two fixed-layout files for tests and reads fields back out. RecordBytes
 * and SetupFileBytes start from a zero-filled string of the full size and let the Put functions
 * overwrite parts of it at fixed offsets, so unused bytes stay NUL. Get32 and FieldAt do the
 * reverse, and WritePosts joins records into a file.
 */
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/Files.h"

// posts.dat and setup.dat as bytes, built and read from their offset tables
// with the standard library alone, never with the code under test.
namespace vigilo::test {

inline constexpr std::size_t kRecord = 540;      // one posts.dat record
inline constexpr std::size_t kSetupSize = 2442;  // setup.dat

// Lowest byte first on any host: 3600 (0xE10) is stored as 10 0E 00 00. The four bytes must
// already exist, as nothing here grows the string.
inline void Put32(std::string& bytes, std::size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

inline uint32_t Get32(std::string_view bytes, std::size_t at) {
    uint32_t value = 0;
    // unsigned char keeps a byte of 0x80 or more from being sign-extended over the higher bytes.
    for (int i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

inline void PutDouble(std::string& bytes, std::size_t at, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<char>((bits >> (8 * i)) & 0xff);
}

// Writes no terminator and checks no width: the caller keeps the text within its field and relies
// on the zero fill for the NUL.
inline void PutText(std::string& bytes, std::size_t at, std::string_view text) {
    std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// A record's text field up to its first NUL.
inline std::string FieldAt(std::string_view bytes, std::size_t at, std::size_t width) {
    const std::string_view field = bytes.substr(at, width);
    // With no NUL, find gives npos and the whole width is returned.
    return std::string(field.substr(0, field.find('\0')));
}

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

inline std::string RecordBytes(const TopicBytes& t) {
    std::string b(kRecord, '\0');
    // The field is 255 bytes wide, so cutting at 254 leaves a final NUL before forum.
    PutText(b, 0, std::string_view(t.name).substr(0, 254));
    Put32(b, 255, t.forum);
    Put32(b, 259, t.id);
    // A negative count is stored in two's complement: -1 becomes FF FF FF FF.
    Put32(b, 263, static_cast<uint32_t>(t.replies));
    Put32(b, 267, static_cast<uint32_t>(t.viewed));
    PutText(b, 271, std::string_view(t.session).substr(0, 254));
    PutDouble(b, 526, t.lastQuery);
    // lastQuery ends at byte 533; bytes 534 to 537 stay zero.
    b[538] = static_cast<char>(t.isNew);
    b[539] = static_cast<char>(t.expected);
    return b;
}

// One record of a topic last asked about at a fixed moment.
inline std::string Record(const std::string& name, uint32_t forum, uint32_t id, int32_t replies,
                          int32_t viewed) {
    TopicBytes topic;
    topic.name = name;
    topic.forum = forum;
    topic.id = id;
    topic.replies = replies;
    topic.viewed = viewed;
    topic.lastQuery = 45365.5;
    return RecordBytes(topic);
}

// Records follow each other with no header: 3 topics give 1620 bytes, none gives an empty file.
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
    std::string proxyHost;
    uint32_t proxyPort = 0;  // with no proxy host
    std::string proxyUser;
    std::string proxyPassword;
};

inline std::string SetupFileBytes(const SetupBytes& s) {
    std::string b(kSetupSize, '\0');
    PutText(b, 0, s.checkerUrl);
    // Texts are not cut here, so each must be shorter than the gap to the next offset: postVar has
    // 612 - 512 = 100 bytes, 99 and a NUL.
    PutText(b, 512, s.postVar);
    PutText(b, 612, s.nameKey);
    PutText(b, 712, s.countKey);
    PutText(b, 812, s.forumUrl);
    PutText(b, 1324, s.topicVar);
    PutText(b, 1424, s.forumVar);
    PutText(b, 1524, s.sessionVar);
    PutText(b, 1624, s.startVar);
    PutText(b, 1724, s.extraVars);
    Put32(b, 1979, s.interval);
    PutText(b, 1983, s.proxyHost);
    Put32(b, 2238, s.proxyPort);
    PutText(b, 2242, s.proxyUser);
    PutText(b, 2342, s.proxyPassword);
    return b;
}

// A setup.dat asking checkerUrl, polling every intervalSeconds.
inline std::string SetupFile(const std::string& checkerUrl, uint32_t intervalSeconds = 3600) {
    SetupBytes setup;
    setup.checkerUrl = checkerUrl;
    setup.interval = intervalSeconds;
    return SetupFileBytes(setup);
}

}  // namespace vigilo::test
