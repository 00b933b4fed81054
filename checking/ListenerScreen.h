#pragma once

#include <QString>

#include "watch/WatchListKeeper.h"
#include "watch/post_list.h"

namespace vigilo {

// The screen side of the listener's synchronous calls. The main window
// implements it; every member runs on the user-interface thread while the
// listener waits, and must not be called with watchLock held.
class ListenerScreen : public virtual WatchListKeeper {
public:
    // Refreshes the "Ответы", "Посл. запрос" and "Ожидаемые" cells of the
    // topic's row, if it has one.
    virtual void RefreshPostRow(SPostInfo& post) = 0;
    // Row image: 0 seen, 1 unseen changes.
    virtual void SetRowImage(SPostInfo& post, int image) = 0;
    // The countdown field (Edit1).
    virtual void SetCountdownText(const QString& text) = 0;
    // The tray hint's line about the checker ("Форум не отвечает с 14:02");
    // empty: the checker answers.
    virtual void SetOutageLine(const QString& line) = 0;
};

}  // namespace vigilo
