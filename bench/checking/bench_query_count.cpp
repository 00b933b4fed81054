// 1,000 sequential count requests through QueryCount, beside a bare libcurl
// loop doing the same GETs on one reused handle, against the same local server.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <string>

#include "CheckerProtocol.h"
#include "FieldText.h"
#include "LocalHttpServer.h"
#include "WatchState.h"

namespace vigilo {
namespace {

constexpr int kRequests = 1000;
constexpr const char* kPath = "/forums/post_test.php";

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
    for (int i = 0; i < kRequests; ++i)
        if (QueryCount(http, state, i) != 17) return false;
    return true;
}

size_t Collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// The same GETs with nothing of ours around libcurl.
class BareCurl {
public:
    explicit BareCurl(const std::string& base) : base_(base) {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        handle_ = curl_easy_init();
        headers_ = curl_slist_append(nullptr, "Accept: text/plain");
        curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle_, CURLOPT_PROXY, "");
        curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &Collect);
        curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &body_);
    }
    ~BareCurl() {
        curl_easy_cleanup(handle_);
        curl_slist_free_all(headers_);
    }

    bool loop() {
        for (int i = 0; i < kRequests; ++i) {
            const std::string url = base_ + "?post_id=" + std::to_string(i) + "&how_many";
            body_.clear();
            curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
            long status = 0;
            if (curl_easy_perform(handle_) != CURLE_OK) return false;
            curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
            if (status != 200 || body_ != "17") return false;
        }
        return true;
    }

private:
    std::string base_;
    CURL* handle_ = nullptr;
    curl_slist* headers_ = nullptr;
    std::string body_;
};

void BM_QueryCount1000(benchmark::State& st) {
    Checker checker;
    HttpClient http;
    http.setAccept("text/plain");
    QueryCount(http, checker.state, 0);  // connect once, outside the timing
    for (auto _ : st)
        if (!QueryCountLoop(http, checker.state)) st.SkipWithError("a request failed");
    st.counters["requests/s"] = benchmark::Counter(static_cast<double>(st.iterations()) * kRequests,
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_QueryCount1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareCurl1000(benchmark::State& st) {
    Checker checker;
    BareCurl curl(checker.srv.url(kPath));
    curl.loop();
    for (auto _ : st)
        if (!curl.loop()) st.SkipWithError("a request failed");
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
    curl.loop();
    Clock::duration ours{}, bare{};
    for (auto _ : st) {
        const auto t0 = Clock::now();
        const bool ok = QueryCountLoop(http, checker.state);
        const auto t1 = Clock::now();
        const bool bareOk = curl.loop();
        const auto t2 = Clock::now();
        if (!ok || !bareOk) st.SkipWithError("a request failed");
        ours += t1 - t0;
        bare += t2 - t1;
    }
    const double n = static_cast<double>(st.iterations());
    const double oursMs = std::chrono::duration<double, std::milli>(ours).count() / n;
    const double bareMs = std::chrono::duration<double, std::milli>(bare).count() / n;
    st.counters["QueryCount_ms"] = oursMs;
    st.counters["bare_curl_ms"] = bareMs;
    st.counters["ratio"] = oursMs / bareMs;
}
BENCHMARK(BM_QueryCountVsBareCurl)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vigilo

BENCHMARK_MAIN();
