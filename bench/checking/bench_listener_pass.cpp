// A listener pass over 1,000 topics against a local checker, beside a bare
// libcurl loop making the same 1,000 requests on one reused connection; and
// the CPU the process spends while the listener waits between passes.

#include <benchmark/benchmark.h>
#include <time.h>

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <memory>

#include "bench/checking/BareCurl.h"
#include "checking/ListenerControl.h"
#include "platform/MainThreadCalls.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/QtApp.h"
#include "watch/FieldText.h"
#include "watch/WatchState.h"

namespace vigilo::test {
namespace {

using Clock = std::chrono::steady_clock;
// The same count drives the watched list and the bare loop, so both sides of the comparison make
// equally many requests.
constexpr int kTopics = 1000;
constexpr const char* kPath = "/forums/post_test.php";

// Counts the passes: the first countdown after a pass marks its end.
class PassClock : public ListenerScreen, public NoticeSink {
public:
    void RefreshPostRow(SPostInfo&) override {}
    void SetRowImage(SPostInfo&, int) override {}
    void UpdateTrayIcon() override {}
    int SavePosts() override { return 0; }
    void SetCountdownText(const QString&) override {
        // Later countdowns leave the first stamp alone, so one PassClock times a single pass and
        // each new pass needs a new object.
        if (!passEnd) passEnd = Clock::now();
    }
    void TakeNotices(std::vector<Notice>) override {}
    void SetOutageLine(const QString&) override {}
    // Empty until the first countdown arrives; the waiting loops below run until it is set.
    std::optional<Clock::time_point> passEnd;
};

struct Forum {
    Forum() {
        EnsureQtApp();
        // The answer ignores the query, so the listener and BareCurl, which accepts nothing but
        // "17", can share this server.
        server.setHandler(kPath, [](const LocalHttpServer::Request&) {
            return LocalHttpServer::Reply{200, "17"};
        });
        SetFieldText(state.settings.checkerUrl, server.url(kPath));
        SetFieldText(state.settings.postVar, "post_id");
        SetFieldText(state.settings.countKey, "how_many");
        // Far longer than a measurement, so with one-second steps no second pass falls into the
        // five seconds of BM_CpuWhileWaiting.
        state.settings.interval = 1000000;
        for (int i = 0; i < kTopics; ++i) {
            auto record = std::make_unique<SPostInfo>();
            // Ids run from 0 to 999, the same post_id values BareCurl::loop asks for.
            record->id = static_cast<uint32_t>(i);
            record->replies = 17;  // unchanged: the pass only asks
            state.posts.append(std::move(record));
        }
    }
    LocalHttpServer server;
    WatchState state;
};

// Start to the end of the first pass (step 0, so the wait adds nothing).
double TimeOnePass(Forum& forum) {
    PassClock screen;
    ListenerTiming timing;
    timing.step = std::chrono::milliseconds(0);
    ListenerControl listener(forum.state, screen, screen, timing);
    const auto start = Clock::now();
    listener.Start();
    // The countdown call is served from this loop, so the stamp can come late by about one sleep,
    // 200 microseconds.
    while (!screen.passEnd) {
        CheckSynchronize();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double ms = std::chrono::duration<double, std::milli>(*screen.passEnd - start).count();
    listener.StopAndWait();
    return ms;
}

void BM_ListenerPassVsBareCurl(benchmark::State& st) {
    Forum forum;
    BareCurl curl(forum.server.url(kPath));
    // An untimed round first, so that opening the connection is not charged to the first timed
    // loop.
    curl.loop(kTopics);
    double passMs = 0, bareMs = 0;
    for (auto _ : st) {
        passMs += TimeOnePass(forum);
        const auto t0 = Clock::now();
        if (!curl.loop(kTopics)) st.SkipWithError("a request failed");
        bareMs += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }
    const double n = static_cast<double>(st.iterations());
    st.counters["pass_ms"] = passMs / n;
    st.counters["bare_curl_ms"] = bareMs / n;
    // The iteration count cancels out: totals of 300 and 200 ms over 10 iterations give means of
    // 30 and 20 and a ratio of 1.5.
    st.counters["ratio"] = passMs / bareMs;
}
// The reported time covers pass and bare loop together; the counters tell them apart.
BENCHMARK(BM_ListenerPassVsBareCurl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// This clock adds up all threads of the process, so the listener's work counts even while the
// calling thread sleeps.
double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// The real one-second steps, with the event loop serving the countdown calls.
void BM_CpuWhileWaiting(benchmark::State& st) {
    Forum forum;
    PassClock screen;
    ListenerControl listener(forum.state, screen, screen);
    listener.Start();
    // The first pass is waited out before any clock is read, which keeps the cost of its 1,000
    // requests out of the result.
    while (!screen.passEnd) {
        CheckSynchronize();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    double cpu = 0, wall = 0;
    for (auto _ : st) {
        const double cpu0 = ProcessCpuSeconds();
        const auto t0 = Clock::now();
        QTimer::singleShot(5000, [] { QCoreApplication::quit(); });
        QCoreApplication::exec();
        cpu += ProcessCpuSeconds() - cpu0;
        wall += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    listener.StopAndWait();
    // With 0.05 s of CPU over 5 s this gives 1; several busy threads could push it above 100.
    st.counters["cpu_percent_of_one_core"] = 100.0 * cpu / wall;
}
BENCHMARK(BM_CpuWhileWaiting)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace vigilo::test

BENCHMARK_MAIN();
