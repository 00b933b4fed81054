#pragma once

#include <cstdint>
#include <mutex>

#include "watch/SSetupInfo.h"
#include "watch/post_list.h"

namespace vigilo {

// What the user-interface thread and the listener share. watchLock guards the
// list's structure, every field of every record, the settings, checkNow and tellOutage.
// It is never held across a request, a sleep or a synchronous call.
struct WatchState {
    std::mutex watchLock;
    post_list posts;
    SSetupInfo settings;
    uint8_t checkNow = 0;
    // "Сообщать о потере связи": the listener tells an outage of the checker.
    bool tellOutage = true;
    // Set once the closing sequence has saved: from then on the list in
    // memory is being taken apart, and no save may replace the files.
    bool savesClosed = false;
};

}  // namespace vigilo
