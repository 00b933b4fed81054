// Requests sent in one hour to a checker that cannot be reached, with 1,000
// topics and the default interval of 300 s: the pass of the main line before
// this listener (one request per topic, each waiting out its connect limit)
// beside the listener (three requests, then one probe a pass).
//
// Time is scaled: one simulated second is kMsPerSecond ms of real time. The
// listener's wait steps and the connect limit of 10 s are scaled alike, so an
// hour runs in 3600 * kMsPerSecond ms. The checker takes each connection and
// says nothing, and the request's limit is set to the connect limit: each
// request costs the whole 10 s, as behind a firewall that drops packets, and
// the checker counts every request.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

#include "checking/CheckerProtocol.h"
#include "checking/ListenerControl.h"
#include "platform/MainThreadCalls.h"
#include "tests/support/DroppingPort.h"
#include "tests/support/QtApp.h"
#include "watch/FieldText.h"
#include "watch/WatchState.h"

namespace vigilo::test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kTopics = 1000;
constexpr int kIntervalSeconds = 300;
constexpr int kMsPerSecond = 2;
constexpr auto kHour = std::chrono::milliseconds(3600 * kMsPerSecond);
constexpr auto kConnectLimit = std::chrono::milliseconds(10 * kMsPerSecond);

class Silent : public ListenerScreen, public NoticeSink {
public:
    void RefreshPostRow(SPostInfo&) override {}
    void SetRowImage(SPostInfo&, int) override {}
    void UpdateTrayIcon() override {}
    int SavePosts() override { return 0; }
    // The first countdown of each wait ends a pass.
    void SetCountdownText(const QString& text) override {
        if (waitEnded) ++passes;
        waitEnded = text == QStringLiteral(">>>>>>>Проверка>>>>>>>>");
    }
    void SetOutageLine(const QString&) override {}
    void TakeNotices(std::vector<Notice>) override {}
    int passes = 0;
    bool waitEnded = true;
};

struct DeadForum {
    DeadForum() : checker(DroppingPort::Mode::HoldSilent) {
        EnsureQtApp();
        SetFieldText(state.settings.checkerUrl, checker.url());
        SetFieldText(state.settings.postVar, "post_id");
        SetFieldText(state.settings.countKey, "how_many");
        state.settings.interval = kIntervalSeconds;
        for (int i = 1; i <= kTopics; ++i) {
            auto record = std::make_unique<SPostInfo>();
            record->id = static_cast<uint32_t>(i);
            record->replies = 17;
            state.posts.append(std::move(record));
        }
    }
    DroppingPort checker;
    WatchState state;
};

// The main line's pass: every topic asked in turn, whatever the one before
// got, for one simulated hour (its first pass alone takes 1,000 limits).
void BM_OneRequestPerTopic(benchmark::State& st) {
    std::size_t requests = 0;
    for (auto _ : st) {
        DeadForum forum;
        HttpClient http;
        http.setTimeouts(kConnectLimit, kConnectLimit);
        const auto end = Clock::now() + kHour;
        for (int topic = 1; Clock::now() < end; topic = topic % kTopics + 1)
            QueryCount(http, forum.state, topic);
        requests += forum.checker.accepted();
    }
    st.counters["requests_per_hour"] = static_cast<double>(requests) / st.iterations();
}
BENCHMARK(BM_OneRequestPerTopic)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// The listener as the program runs it, waits and all.
void BM_Listener(benchmark::State& st) {
    std::size_t requests = 0;
    int passes = 0;
    for (auto _ : st) {
        DeadForum forum;
        Silent screen;
        ListenerTiming timing;
        timing.step = std::chrono::milliseconds(kMsPerSecond);
        timing.connectTimeout = kConnectLimit;
        timing.requestTimeout = kConnectLimit;
        ListenerControl listener(forum.state, screen, screen, timing);
        listener.Start();
        const auto end = Clock::now() + kHour;
        while (Clock::now() < end) {
            CheckSynchronize();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        requests += forum.checker.accepted();
        passes += screen.passes;
        listener.StopAndWait();
    }
    st.counters["requests_per_hour"] = static_cast<double>(requests) / st.iterations();
    st.counters["passes_per_hour"] = static_cast<double>(passes) / st.iterations();
}
BENCHMARK(BM_Listener)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace vigilo::test

BENCHMARK_MAIN();
