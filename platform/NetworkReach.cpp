/*
 * Turns the last word told and its time into a yes or no on polling.
 */
#include "platform/NetworkReach.h"

namespace vigilo {

void NetworkHoldRule::Tell(NetworkWord word, Clock::time_point at) {
    // Only the change to Unsure starts the clock; a repeated Unsure leaves the 60 seconds running.
    if (word == NetworkWord::Unsure && (word_ != NetworkWord::Unsure || !told_)) {
        holdUnsure_ = told_;
        unsureSince_ = at;
    }
    word_ = word;
    told_ = true;
}

bool NetworkHoldRule::Online(Clock::time_point now) const {
    switch (word_) {
        case NetworkWord::None:
            return false;
        case NetworkWord::Unsure:
            return !holdUnsure_ || now - unsureSince_ >= kUnsureHold;
        case NetworkWord::Reached:
            return true;
    }
    return true;
}

}  // namespace vigilo
