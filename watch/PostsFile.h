#pragma once

#include <cstddef>
#include <string>

#include "watch/PostRecordImage.h"
#include "watch/WatchState.h"
#include "watch/post_list.h"

namespace vigilo {

// posts.dat in dir: the watch list, one 540-byte record per topic, in order.

// Far past any real list (200,000 topics): a longer posts.dat is damage, kept
// aside without being read.
inline constexpr std::size_t kMaxPostTopics = 200'000;
inline constexpr std::size_t kMaxPostsFileSize = kMaxPostTopics * kPostRecordSize;

// 0: every record appended to posts; 1: size not a multiple of 540 or above
// kMaxPostsFileSize, or a read failed or came short; 5: posts.dat could not be
// opened; 6: posts.dat is empty or shorter than one record; 7: posts.dat is a
// symbolic link of another user (or leads through one), which is neither read
// nor kept aside (kFileForeignLink). On failure posts
// is as before. A damaged or unreadable file (1, 5 for a file that is there,
// 6 with some bytes) is kept aside as posts.dat.bad so that the next save
// cannot destroy it. The file is read even while another Vigilo holds the
// directory lock; only keeping aside and clearing the temporaries of
// interrupted saves need it. A posts.dat that is a symbolic link of this
// user or root is read through the link, and saved by replacing the file it
// points to.
int LoadPosts(post_list& posts, const std::string& dir);

// 0: posts.dat holds every record of state.posts; 5: the file could not be
// written and holds what it held before, or state.savesClosed is set and
// nothing was touched; 7: posts.dat is a link of another user, and nothing
// was written through it; 6: the list is empty, and posts.dat is now empty
// too when the list held topics before (post_list::heldRecords), or left as
// it is, missing or empty, when it never did.
// Takes watchLock only to copy the records.
int SavePosts(WatchState& state, const std::string& dir);

}  // namespace vigilo
