#pragma once

#include "notices/NoticeHost.h"
#include "watch/Notice.h"

namespace vigilo {

// What activating a notice does, whichever display showed it (a left click
// on a card, a notification's action): a topic's notice marks the topic
// seen, brings the tray icon into line, saves the list and opens the page
// at the first unseen reply; a deleted topic's notice does nothing; the held
// summary and the checker's notices bring the main window forward.
void ActivateNotice(NoticeHost& host, const Notice& notice);

}  // namespace vigilo
