/*
 * Converts a watch-list record to and from its fixed 540-byte file image. Both directions use the
 * same offsets, and integers go byte by byte through the little-endian helpers, so the image
 * depends neither on the machine's byte order nor on the struct's padding. Callers must supply a
 * full kPostRecordSize bytes, as no length is passed or checked.
 */
#include "watch/PostRecordImage.h"

#include <bit>
#include <cstring>

namespace vigilo {

namespace {

// Field offsets of the file image.
constexpr std::size_t kName = 0;
constexpr std::size_t kForum = 255;
constexpr std::size_t kId = 259;
constexpr std::size_t kReplies = 263;
constexpr std::size_t kViewed = 267;
constexpr std::size_t kSession = 271;
constexpr std::size_t kLastQuery = 526;
constexpr std::size_t kRowSlot = 534;
constexpr std::size_t kIsNew = 538;
constexpr std::size_t kExpected = 539;

// The text fields are copied by their size in memory, so a resized array would run into its
// neighbour in the file; these checks stop the build instead. For example, session fills 526 - 271
// = 255 bytes.
static_assert(sizeof(SPostInfo::name) == kForum - kName);
static_assert(sizeof(SPostInfo::session) == kLastQuery - kSession);
static_assert(kExpected + 1 == kPostRecordSize);

void PutLe32(uint8_t* out, uint32_t v) {
    // 259, or 0x103, is stored as 03 01 00 00.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutLe64(uint8_t* out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetLe32(const uint8_t* in) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(in[i]) << (8 * i);
    return v;
}

uint64_t GetLe64(const uint8_t* in) {
    uint64_t v = 0;
    // The byte must be widened before the shift, since a plain int is too narrow for shifts of up
    // to 56.
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(in[i]) << (8 * i);
    return v;
}

}  // namespace

void EncodePostRecord(const SPostInfo& post, uint8_t* out) {
    std::memcpy(out + kName, post.name, sizeof post.name);
    PutLe32(out + kForum, post.forum);
    PutLe32(out + kId, post.id);
    PutLe32(out + kReplies, static_cast<uint32_t>(post.replies));
    PutLe32(out + kViewed, static_cast<uint32_t>(post.viewed));
    std::memcpy(out + kSession, post.session, sizeof post.session);
    // The double's bits are stored unchanged, so a date-time comes back exactly, with no rounding.
    PutLe64(out + kLastQuery, std::bit_cast<uint64_t>(post.lastQuery));
    PutLe32(out + kRowSlot, 0);
    out[kIsNew] = post.isNew;
    out[kExpected] = post.expected;
}

SPostInfo DecodePostRecord(const uint8_t* in) {
    SPostInfo post;
    std::memcpy(post.name, in + kName, sizeof post.name);
    post.forum = GetLe32(in + kForum);
    post.id = GetLe32(in + kId);
    post.replies = static_cast<int32_t>(GetLe32(in + kReplies));
    post.viewed = static_cast<int32_t>(GetLe32(in + kViewed));
    std::memcpy(post.session, in + kSession, sizeof post.session);
    post.lastQuery = std::bit_cast<double>(GetLe64(in + kLastQuery));
    post.isNew = in[kIsNew];
    post.expected = in[kExpected];
    return post;
}

}  // namespace vigilo
