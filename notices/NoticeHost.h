#pragma once

#include <string>

#include <QImage>

#include "watch/WatchListKeeper.h"
#include "watch/post_list.h"

namespace vigilo {

// What a notice window needs of the main window. Every member runs on the
// user-interface thread inside a notice's event handler, is never called with
// watchLock held, and must not throw.
class NoticeHost : public virtual WatchListKeeper {
public:
    // Under watchLock: if the topic is still listed, isNew = 0 and row image 0.
    // The reference may be empty or name a topic deleted meanwhile.
    virtual void MarkSeen(PostRef ref) = 0;
    // Windows-1251 address; the result is ignored.
    virtual void OpenPage(const std::string& url) = 0;
    // Image1..3 of the main window (260 x 148) for kinds 0..2.
    virtual const QImage& NoticeBackground(int kind) = 0;
    // Out of the tray or the minimised state, raised and active.
    virtual void BringForward() = 0;
};

}  // namespace vigilo
