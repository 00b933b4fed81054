// posts.dat with any bytes: LoadPosts must either take every record exactly
// as stored or change nothing, and must keep a damaged file aside. Inputs
// whose first byte is odd sit behind a symbolic link into another folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "fuzz/ScratchDirectory.h"
#include "platform/FileOperations.h"
#include "watch/PostRecordImage.h"
#include "watch/PostsFile.h"

using namespace vigilo;
using vigilo::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const fuzz::ScratchDirectory dir;
    static const fuzz::ScratchDirectory linkedTo;
    dir.clear();
    linkedTo.clear();
    const bool linked = size > 0 && (data[0] & 1) != 0;
    // Where the file's bytes are, and where it is kept aside.
    const fuzz::ScratchDirectory& files = linked ? linkedTo : dir;
    files.write("posts.dat", data, size);
    if (linked && ::symlink(linkedTo.file("posts.dat").c_str(), dir.file("posts.dat").c_str()) != 0)
        std::abort();

    WatchState state;
    post_list& posts = state.posts;
    const int result = LoadPosts(posts, dir.path());
    const bool whole = size >= kPostRecordSize && size % kPostRecordSize == 0;
    if (!whole) {
        Require(result == (size < kPostRecordSize ? 6 : 1), "a partial file gives 6 or 1");
        Require(posts.count() == 0, "a failed load appends nothing");
        // A damaged file is kept aside, never lost; an empty one has nothing to keep.
        if (size > 0) {
            // Behind a link the file stays, with a second name, for the save to replace.
            Require(files.fileCount() == (linked ? 2 : 1), "nothing but the kept file is left");
            Require(dir.fileCount() == 1, "the link stays, or the file is kept");
            Require(files.read("posts.dat.bad") ==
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
    Require(SavePosts(state, saved.path()) == kFileOk, "what was loaded saves");
    std::string expected(reinterpret_cast<const char*>(data), size);
    for (std::size_t slot = 534; slot < size; slot += kPostRecordSize)
        expected.replace(slot, 4, 4, '\0');
    Require(saved.read("posts.dat") == expected, "load then save keeps every topic");
    if (linked) {
        Require(SavePosts(state, dir.path()) == kFileOk, "a save through the link works");
        Require(linkedTo.read("posts.dat") == expected, "the save went to the linked file");
        Require(linkedTo.fileCount() == 1, "no temporary left beside it");
        char target[4096];
        Require(::readlink(dir.file("posts.dat").c_str(), target, sizeof target) > 0,
                "the link stays a link");
    }
    return 0;
}
