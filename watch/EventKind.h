#pragma once

#include <cstdint>

namespace vigilo {

// What a notice tells. The listener's events take the first three; the
// numbers are those its records keep and the notice pictures are chosen by.
enum EventKind : uint8_t {
    ekRemoved = 0,   // the reply count went down
    ekNewReply = 1,  // the count went up, and not by the user's own replies
    ekDeleted = 2,   // the checker reports the topic missing
    // One notice standing for many that were held while the user was busy;
    // it leads to the main window, not to a topic.
    ekHeldSummary = 3,
    // The checker has not answered for several passes; like the summary it
    // leads to the main window.
    ekCheckerLost = 4,
    // The checker answers again after ekCheckerLost was told.
    ekCheckerBack = 5,
};

}  // namespace vigilo
