#pragma once

#include <memory>

#include <QString>

#include "platform/SleepState.h"

namespace vigilo {

// Follows logind's PrepareForSleep (org.freedesktop.login1 on the system bus)
// and tells `state`: true, the machine goes to sleep; false, it is back.
// Only listens: nothing is asked of logind, so nothing can start it. Without
// a system bus or without logind nothing is told, and the poller's own clock
// rule notices a sleep instead. User-interface thread.
class LogindSleep {
public:
    // Where to listen: the program listens on the system bus; tests give a
    // bus of their own, or none.
    struct Sources {
        enum class Bus { System, None, At } bus = Bus::System;
        QString address;  // for Bus::At
    };

    LogindSleep(std::shared_ptr<SleepState> state, Sources sources);
    ~LogindSleep();
    LogindSleep(const LogindSleep&) = delete;
    LogindSleep& operator=(const LogindSleep&) = delete;

    // Whether the signal is followed (a bus was reached).
    bool listening() const;

private:
    class Listener;
    std::unique_ptr<Listener> listener_;
};

}  // namespace vigilo
