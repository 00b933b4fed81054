#include "watch/PostsFile.h"

#include <memory>
#include <mutex>
#include <vector>

#include "platform/DataFileReader.h"
#include "platform/DirectoryLock.h"
#include "platform/FileOperations.h"
#include "watch/PostRecordImage.h"

namespace vigilo {

namespace {
constexpr const char* kPostsFileName = "posts.dat";
}

int LoadPosts(post_list& posts, const std::string& dir) {
    DataFileReader file(dir, kPostsFileName, kMaxPostsFileSize);
    std::string bytes;
    if (const int read = file.Read(bytes); read != kFileOk) return read;
    if (bytes.empty()) return kFileNothingToDo;
    if (bytes.size() < kPostRecordSize || bytes.size() % kPostRecordSize != 0) {
        file.KeepAside();
        return bytes.size() < kPostRecordSize ? kFileNothingToDo : kFileWrongSize;
    }

    // Decode everything first: the list changes only once the whole file is good.
    std::vector<std::unique_ptr<SPostInfo>> loaded;
    loaded.reserve(bytes.size() / kPostRecordSize);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    for (std::size_t at = 0; at < bytes.size(); at += kPostRecordSize)
        loaded.push_back(std::make_unique<SPostInfo>(DecodePostRecord(data + at)));
    for (auto& record : loaded) posts.append(std::move(record));
    return kFileOk;
}

int SavePosts(WatchState& state, const std::string& dir) {
    {
        std::lock_guard guard(state.watchLock);
        if (state.savesClosed) return kFileFailed;
        // A list that never held a topic has nothing to take out of the file:
        // a first start that adds nothing makes no posts.dat, and an empty
        // one stays as it is.
        if (state.posts.count() == 0 && !state.posts.heldRecords()) return kFileNothingToDo;
    }
    DirectoryLock lock(dir);
    if (!lock.held()) return kFileFailed;

    // One consistent state of the list, copied under the lock; the disk is
    // written without it so that the listener never waits for I/O.
    std::string image;
    {
        std::lock_guard guard(state.watchLock);
        image.resize(state.posts.count() * kPostRecordSize);
        auto* out = reinterpret_cast<uint8_t*>(image.data());
        for (const auto& post : state.posts) {
            EncodePostRecord(*post, out);
            out += kPostRecordSize;
        }
    }

    // An emptied list still empties the file, or removed topics would come
    // back at the next start.
    const int written = ReplaceFileAtomically(JoinPath(dir, kPostsFileName), image);
    if (written != kFileOk) return written;
    return image.empty() ? kFileNothingToDo : kFileOk;
}

}  // namespace vigilo
