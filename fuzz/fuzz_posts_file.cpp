// posts.dat with any bytes: LoadPosts must either take every record exactly
// as stored or change nothing, and must keep a damaged file aside.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "PostRecordImage.h"
#include "PostsFile.h"
#include "ScratchDirectory.h"

using namespace vigilo;
using vigilo::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const fuzz::ScratchDirectory dir;
    dir.clear();
    dir.write("posts.dat", data, size);

    WatchState state;
    post_list& posts = state.posts;
    const int result = LoadPosts(posts, dir.path());
    const bool whole = size >= kPostRecordSize && size % kPostRecordSize == 0;
    if (!whole) {
        Require(result == (size < kPostRecordSize ? 6 : 1), "a partial file gives 6 or 1");
        Require(posts.count() == 0, "a failed load appends nothing");
        // A damaged file is kept aside, never lost; an empty one has nothing to keep.
        if (size > 0) {
            Require(dir.fileCount() == 1, "nothing but the kept file is left");
            Require(dir.read("posts.dat.bad") ==
                        std::string_view(reinterpret_cast<const char*>(data), size),
                    "the damaged file is kept byte for byte");
        }
        return 0;
    }
    Require(result == 0, "whole records load");
    Require(posts.count() == size / kPostRecordSize, "one record per 540 bytes");
    uint8_t image[kPostRecordSize];
    std::size_t at = 0;
    for (const auto& post : posts) {
        Require(post->item == nullptr, "a loaded topic has no row yet");
        EncodePostRecord(*post, image);
        // Everything but the row slot comes back byte for byte.
        Require(std::memcmp(image, data + at, 534) == 0, "fields before the row slot kept");
        Require(std::memcmp(image + 538, data + at + 538, 2) == 0, "flags kept");
        at += kPostRecordSize;
    }

    // Saved again, the file is what was read, row slots aside.
    static const fuzz::ScratchDirectory saved;
    Require(SavePosts(state, saved.path()) == 0, "what was loaded saves");
    std::string expected(reinterpret_cast<const char*>(data), size);
    for (std::size_t slot = 534; slot < size; slot += kPostRecordSize)
        expected.replace(slot, 4, 4, '\0');
    Require(saved.read("posts.dat") == expected, "load then save keeps every topic");
    return 0;
}
