// 1,000 sequential count requests through QueryCount, beside a bare libcurl
// loop doing the same GETs on one reused handle, against the same local server.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench/checking/BareCurl.h"
#include "checking/CheckerProtocol.h"
#include "tests/support/LocalHttpServer.h"
#include "watch/FieldText.h"
#include "watch/WatchState.h"

namespace vigilo::test {
namespace {

constexpr int kRequests = 1000;
constexpr const char* kPath = "/forums/post_test.php";

// Serves both sides of the comparison: the handler answers "17" and the three fields give
// QueryCount the address parts it needs. A query then ends in "?post_id=5&how_many" for topic 5,
// and the body reads as the count 17.
struct Checker {
    Checker() {
        srv.setHandler(kPath, [](const LocalHttpServer::Request&) {
            return LocalHttpServer::Reply{200, "17"};
        });
        SetFieldText(state.settings.checkerUrl, srv.url(kPath));
        SetFieldText(state.settings.postVar, "post_id");
        SetFieldText(state.settings.countKey, "how_many");
    }
    LocalHttpServer srv;
    WatchState state;
};

// Returns false when a request did not give 17.
bool QueryCountLoop(HttpClient& http, WatchState& state) {
    // The index doubles as the topic, so the address changes from request to request. An empty
    // optional is unequal to 17, so a failed request and a wrong count both end the loop here.
    for (int i = 0; i < kRequests; ++i)
        if (QueryCount(http, state, i) != 17) return false;
    return true;
}

void BM_QueryCount1000(benchmark::State& st) {
    Checker checker;
    HttpClient http;
    http.setAccept("text/plain");
    QueryCount(http, checker.state, 0);  // connect once, outside the timing
    for (auto _ : st)
        if (!QueryCountLoop(http, checker.state)) st.SkipWithError("a request failed");
    // kIsRate divides the total by the measured time: 10 iterations in 2 s give 10 * 1000 / 2 =
    // 5000 requests/s.
    st.counters["requests/s"] = benchmark::Counter(static_cast<double>(st.iterations()) * kRequests,
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_QueryCount1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareCurl1000(benchmark::State& st) {
    Checker checker;
    BareCurl curl(checker.srv.url(kPath));
    // A whole untimed run on the same handle, so that the first measured loop does not pay for the
    // connection setup.
    curl.loop(kRequests);
    for (auto _ : st)
        if (!curl.loop(kRequests)) st.SkipWithError("a request failed");
    st.counters["requests/s"] = benchmark::Counter(static_cast<double>(st.iterations()) * kRequests,
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareCurl1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both loops in every iteration, so that the ratio sees the same machine load.
void BM_QueryCountVsBareCurl(benchmark::State& st) {
    using Clock = std::chrono::steady_clock;
    Checker checker;
    HttpClient http;
    http.setAccept("text/plain");
    BareCurl curl(checker.srv.url(kPath));
    QueryCount(http, checker.state, 0);
    curl.loop(kRequests);
    // The braces matter: a duration left without an initializer holds an indeterminate value, and
    // both are only added to below.
    Clock::duration ours{}, bare{};
    for (auto _ : st) {
        const auto t0 = Clock::now();
        const bool ok = QueryCountLoop(http, checker.state);
        // Ends the first measurement and starts the second, so the two loops run back to back
        // within one iteration.
        const auto t1 = Clock::now();
        const bool bareOk = curl.loop(kRequests);
        const auto t2 = Clock::now();
        if (!ok || !bareOk) st.SkipWithError("a request failed");
        ours += t1 - t0;
        bare += t2 - t1;
    }
    // The sums cover every iteration, so dividing by n gives the mean milliseconds per 1,000
    // requests, which is also the mean microseconds per request.
    const double n = static_cast<double>(st.iterations());
    const double oursMs = std::chrono::duration<double, std::milli>(ours).count() / n;
    const double bareMs = std::chrono::duration<double, std::milli>(bare).count() / n;
    st.counters["QueryCount_ms"] = oursMs;
    st.counters["bare_curl_ms"] = bareMs;
    // With 60 ms against 50 ms this is 1.2: QueryCount took a fifth longer than the bare loop.
    st.counters["ratio"] = oursMs / bareMs;
}
BENCHMARK(BM_QueryCountVsBareCurl)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vigilo::test

BENCHMARK_MAIN();
