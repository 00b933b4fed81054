#include "checking/listener_thread_unit.h"

#include <algorithm>
#include <thread>

#include "checking/CheckerProtocol.h"
#include "checking/EventTexts.h"
#include "checking/LoopbackChecker.h"
#include "checking/PassRules.h"
#include "watch/DateTime.h"
#include "watch/FieldText.h"
#include "watch/TopicUrl.h"

namespace vigilo {

CListenerThread::CListenerThread(bool createSuspended, WatchState& state, ListenerScreen& screen,
                                 NoticeSink& notices, ListenerTiming timing,
                                 PassConditions conditions)
    : WorkerThread(createSuspended),
      state_(state),
      screen_(screen),
      notices_(notices),
      timing_(timing),
      gate_(conditions),
      clocks_(conditions.clocks ? conditions.clocks : &ReadClockPair) {
    foreign = 1;
    setFreeOnTerminate(true);
    increased = 1;
    mutex = NamedMutex::Open(kListenerMutexName);
    http = std::make_unique<HttpClient>();
    http->setAccept("text/plain");
    http->setTimeouts(timing.connectTimeout, timing.requestTimeout);
    // A stop abandons the request under way instead of waiting for its limit.
    http->setAbortSignal(Control()->abortSignal());
    // Going to sleep gives it up too; it is asked again after the wake-up.
    if (conditions.sleep) http->setInterruptSignal(conditions.sleep->interrupt());
}

CListenerThread::~CListenerThread() = default;

void CListenerThread::StartHoldingMutex() {
    // Take the future first: once the thread runs, it may end and free this
    // object at any time after it has taken the mutex.
    std::future<void> held = mutexHeld_.get_future();
    Start();
    held.wait();
}

void CListenerThread::Listen() {
    NameCurrentThread("listener");
    mutex->Lock();
    mutexHeld_.set_value();
    // Released however the loop ends, so that a close never waits for ever.
    struct Release {
        CListenerThread& self;
        ~Release() {
            self.mutex->Unlock();
            self.mutex.reset();
            self.http.reset();
        }
    } release{*this};
    // Started asleep or offline, the first pass waits like any other.
    if (!LookAtGate().open() && !Wait()) return;
    while (!Terminated()) {
        RunPass();
        Synchronize([this] { ShowEvents(); });
        // A stop during the pass ends the run once its findings are shown.
        if (Terminated() || !Wait()) break;
    }
}

void CListenerThread::RunPass() {
    health_.BeginPass();
    AskTopics();
    AfterPass(health_.EndPass());
}

void CListenerThread::AskTopics() {
    std::size_t count;
    {
        std::lock_guard lock(state_.watchLock);
        count = state_.posts.count();
    }
    for (std::size_t i = 0; i < count; ++i) {
        // After a stop no further request of the pass is made.
        if (Terminated()) return;
        int32_t old;
        int32_t topic;
        {
            std::lock_guard lock(state_.watchLock);
            if (state_.posts.count() <= i) return;
            current = state_.posts.at(i);
            notify = 0;
            if (!current) continue;
            currentSerial_ = current->serial;
            topic = static_cast<int32_t>(current->id);
            old = current->replies;
        }
        // A checker that does not answer, or asked for a pause, ends the pass.
        if (!health_.MayAsk(clocks_().boot)) return;
        // The listener's own client: its timeouts, and a stop abandons the
        // request under way.
        const CountReply answer = AskCount(*http, state_, topic);
        health_.Record(answer.failure, answer.status, answer.retryAfter,
                       {clocks_().boot, std::chrono::system_clock::now()});
        if (!answer.count) continue;
        const int32_t fresh = *answer.count;

        RecordedChange recorded;
        {
            std::lock_guard lock(state_.watchLock);
            // The user may have removed the topic while it was asked about.
            SPostInfo* post = state_.posts.Resolve({current, currentSerial_});
            if (!post) continue;
            recorded = RecordAnswer(*post, old, fresh, NowAsDateTime());
        }
        switch (recorded.change) {
            case CountChange::None:
                continue;
            case CountChange::Gone:
                notify = 1;
                break;
            case CountChange::Grew:
                foreign = recorded.foreign ? 1 : 0;
                notify = foreign;
                increased = 1;
                break;
            case CountChange::Fell:
                notify = 1;
                increased = 0;
                break;
        }
        Synchronize([this] { PostChanged(); });
    }
}

PassGate::Look CListenerThread::LookAtGate() {
    bool loopback;
    {
        std::lock_guard lock(state_.watchLock);
        loopback = IsLoopbackChecker(FieldText(state_.settings.checkerUrl));
    }
    return gate_.Check(loopback);
}

void CListenerThread::AfterPass(PassOutcome outcome) {
    waitShare_ = jitter_.Next(outcome == PassOutcome::Failed);
    bool tell;
    {
        std::lock_guard lock(state_.watchLock);
        tell = state_.tellOutage;
    }
    const auto since = health_.unreachableSince();
    const int64_t seconds =
        since ? std::chrono::duration_cast<std::chrono::seconds>(since->time_since_epoch()).count()
              : 0;
    // The line's text is made on the user-interface thread: local time is
    // read there only.
    outageLineChanged_ = outageLineChanged_ || seconds != outageSince_;
    outageSince_ = seconds;
    const OutageNotice notice = telling_.AfterPass(health_, tell);
    if (notice != OutageNotice::None) outageNotice_ = notice;
}

bool CListenerThread::Wait() {
    int64_t elapsed = 0;
    int64_t interval;
    PassGate::Look look;
    do {
        {
            std::lock_guard lock(state_.watchLock);
            interval = WaitAfterPass(static_cast<int32_t>(state_.settings.interval), waitShare_);
            if (state_.checkNow) {
                state_.checkNow = 0;
                elapsed = interval;
            }
        }
        elapsed += 1;
        std::this_thread::sleep_for(timing_.step);
        look = LookAtGate();
        // After a wake-up, or once the network is back, as "Проверить сейчас".
        if (look.due) elapsed = std::max(elapsed, interval);
        // Held, the wait stays at its end until the hold is over.
        if (!look.open()) elapsed = std::min(elapsed, interval);
        offline_ = look.hold == PassGate::Hold::Offline;
        remaining = RemainingSeconds(interval, elapsed);
        Synchronize([this] { ShowCountdown(); });
        if (Terminated()) return false;
    } while (elapsed < interval || !look.open());
    return true;
}

void CListenerThread::PostChanged() {
    if (!current) return;
    {
        // The record may have been removed (and freed) after the listener
        // recorded the change and before this call ran.
        std::lock_guard lock(state_.watchLock);
        if (!state_.posts.Resolve({current, currentSerial_})) return;
    }
    // The listener waits for this call and every other writer runs on this
    // thread: the record and the settings are read without the lock.
    SPostInfo& post = *current;
    screen_.RefreshPostRow(post);
    bool saved = false;
    if (notify) {
        const PostRef ref{current, currentSerial_};
        if (post.replies != -1) {
            const uint8_t kind = increased ? ekNewReply : ekRemoved;
            const int32_t start = kind == ekNewReply ? post.viewed : PageStart(post.replies);
            events.emplace_back(std::string(FieldText(post.name)),
                                TopicUrl(state_.settings, post, start), kind, ref, post.replies,
                                post.viewed);
            post.isNew = 1;
            screen_.SetRowImage(post, 1);
        } else {
            events.emplace_back(std::string(FieldText(post.name)), std::string(), ekDeleted, ref,
                                post.replies, post.viewed);
        }
        screen_.UpdateTrayIcon();
        screen_.SavePosts();
        saved = true;
    }
    if (!foreign && !saved) screen_.SavePosts();
}

void CListenerThread::ShowEvents() {
    std::vector<Notice> notices;
    notices.reserve(events.size());
    for (const SPostEventInfo& event : events) {
        const bool clickable = event.kind != ekDeleted;
        notices.push_back({clickable ? event.url : std::string(), NoticeText(event), event.post,
                           clickable, static_cast<EventKind>(event.kind)});
    }
    events.clear();
    // Not about a topic: a click brings the window forward.
    if (outageNotice_ == OutageNotice::Lost)
        notices.push_back(
            {std::string(), CheckerLostText(outageSince_), PostRef{}, false, ekCheckerLost});
    else if (outageNotice_ == OutageNotice::Restored)
        notices.push_back({std::string(), CheckerRestoredText(), PostRef{}, false, ekCheckerBack});
    outageNotice_ = OutageNotice::None;
    if (outageLineChanged_) {
        outageLineChanged_ = false;
        screen_.SetOutageLine(outageSince_ ? OutageLine(outageSince_) : QString());
    }
    if (!notices.empty()) notices_.TakeNotices(std::move(notices));
}

void CListenerThread::ShowCountdown() {
    if (remaining < 0) remaining = 0;
    screen_.SetCountdownText(offline_ ? OfflineCountdownText() : CountdownText(remaining));
}

}  // namespace vigilo
