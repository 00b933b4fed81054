#pragma once

#include <cstddef>
#include <cstdint>

#include "watch/SPostInfo.h"

namespace vigilo {

// One posts.dat record: 540 bytes, little-endian, no padding.
inline constexpr std::size_t kPostRecordSize = 540;

// Writes the record's file image; the row slot (offset 534) is written as 0.
void EncodePostRecord(const SPostInfo& post, uint8_t* out);
// A record from its file image: every value as stored, texts byte for byte,
// no row and no in-memory identity yet.
SPostInfo DecodePostRecord(const uint8_t* in);

}  // namespace vigilo
