#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>

#include "checking/CheckerHealth.h"
#include "checking/ListenerScreen.h"
#include "checking/OutageTelling.h"
#include "checking/PassGate.h"
#include "checking/SPostEventInfo.h"
#include "platform/HttpClient.h"
#include "platform/NamedMutex.h"
#include "platform/WorkerThread.h"
#include "watch/Notice.h"
#include "watch/WatchState.h"

namespace vigilo {

// The name of the mutex the listener holds while its loop runs.
inline constexpr const char* kListenerMutexName = "TerminatedPoolThreadMutex";

// The pace of the listener. The program always uses the defaults; tests may
// shorten them.
struct ListenerTiming {
    std::chrono::milliseconds step{1000};  // one step of the wait between passes
    std::chrono::milliseconds connectTimeout = HttpClient::kConnectTimeout;
    std::chrono::milliseconds requestTimeout = HttpClient::kTotalTimeout;
};

// The one background thread: polls every watched topic, records each change,
// hands it to the user-interface thread, and waits the check interval.
// It frees itself when its run ends; keep Control() to ask it to stop.
class CListenerThread : public WorkerThread {
public:
    CListenerThread(bool createSuspended, WatchState& state, ListenerScreen& screen,
                    NoticeSink& notices, ListenerTiming timing = {},
                    PassConditions conditions = {});
    ~CListenerThread() override;

    // Starts the run and returns once the thread holds the mutex, so that a
    // close coming right after start-up still waits for it.
    void StartHoldingMutex();

    // The pass-change calls. They run on the user-interface thread through
    // the synchronous call only. ShowEvents hands the pass's notices to the
    // notice sink in order and returns: whatever shows them spaces them by
    // its own timer, so that neither thread sleeps between them.
    void PostChanged();
    void ShowEvents();
    void ShowCountdown();

    std::unique_ptr<HttpClient> http;
    std::shared_ptr<NamedMutex> mutex;
    SPostInfo* current = nullptr;
    uint8_t notify = 0;
    uint8_t increased = 1;
    pe_list events;
    uint8_t foreign = 1;
    int32_t remaining = 0;

protected:
    void Execute() override { Listen(); }

private:
    void Listen();
    void RunPass();
    void AskTopics();
    // What the pass's end means for the wait and for what the user is told.
    void AfterPass(PassOutcome outcome);
    // Returns false when the thread is to stop. Ends only when a pass may
    // start: a sleep or a missing network holds it.
    bool Wait();
    // The gate's look now; the checker's address decides whether the
    // network counts.
    PassGate::Look LookAtGate();

    WatchState& state_;
    ListenerScreen& screen_;
    NoticeSink& notices_;
    ListenerTiming timing_;
    PassGate gate_;
    // The boot-time clock of the checker's pauses: a pause asked for runs on
    // while the machine sleeps, as the checker's own clock does.
    std::function<ClockPair()> clocks_;
    bool offline_ = false;        // the countdown says so instead of the seconds
    uint64_t currentSerial_ = 0;  // identity of `current` when it was picked
    CheckerHealth health_;
    PassJitter jitter_;
    double waitShare_ = 0;  // of WaitAfterPass, for the wait after this pass
    OutageTelling telling_;
    // Handed over by ShowEvents, like the pass's events: the first failure
    // of the outage under way (seconds since the epoch; 0: none) and whether
    // it changed. A listener started anew after a failed run sets the line
    // once, so that none of the former run's stays behind.
    bool outageLineChanged_ = true;
    OutageNotice outageNotice_ = OutageNotice::None;
    int64_t outageSince_ = 0;
    std::promise<void> mutexHeld_;
};

}  // namespace vigilo
