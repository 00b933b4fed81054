// One posts.dat record image, decoded directly and taken to the texts the
// table shows: every value of the file must be readable and displayable.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/FuzzCheck.h"
#include "platform/TextCodec.h"
#include "watch/DateTime.h"
#include "watch/FieldText.h"
#include "watch/ForumSections.h"
#include "watch/PostRecordImage.h"

using namespace vigilo;
using vigilo::fuzz::Require;

namespace {

// Only the shape is tested, not the calendar: "2024-99-99 99:99:99" would pass.
bool LooksLikeDateTime(const std::string& text) {
    if (text.size() != 19) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A '9' in the pattern stands for any digit; the other characters must match exactly.
        // Position 10, for example, must hold the blank between date and time.
        const char want = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '9';
        if (want == '9' ? (text[i] < '0' || text[i] > '9') : text[i] != want) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // A short input is padded with zeros and a long one is cut, so an input of any length gives
    // one whole record.
    uint8_t in[kPostRecordSize] = {};
    std::memcpy(in, data, size < kPostRecordSize ? size : kPostRecordSize);

    const SPostInfo post = DecodePostRecord(in);
    uint8_t out[kPostRecordSize];
    EncodePostRecord(post, out);
    // Bytes 534 to 537 are the row slot. They are left out here because encoding writes zeros
    // there whatever the input held, which the next check requires.
    Require(std::memcmp(out, in, 534) == 0 && std::memcmp(out + 538, in + 538, 2) == 0,
            "decode then encode gives the image back, row slot aside");
    Require(out[534] == 0 && out[535] == 0 && out[536] == 0 && out[537] == 0,
            "the row slot is written as 0");

    const std::string date = FormatDateTime(post.lastQuery);
    Require(date.empty() || LooksLikeDateTime(date), "a date is yyyy-mm-dd hh:nn:ss or nothing");
    const QString name = FromCp1251(FieldText(post.name));
    const QString session = FromCp1251(FieldText(post.session));
    Require(name.size() <= 255 && session.size() <= 255, "one character per byte");
    (void)ForumTitle(post.forum);
    return 0;
}
