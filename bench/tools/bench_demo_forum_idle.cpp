// One checker request to the real demo forum on a new connection, as the
// first request of a Vigilo pass makes it, while 0 or 100 other connections
// have sent half a request and wait. Each iteration opens its idle
// connections afresh, so none has timed out when the request is timed.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/HalfOpenConnections.h"
#include "tests/support/TempDir.h"
#include "tests/tools/TestProcess.h"

namespace vigilo::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

void CheckerRequestBesideIdleConnections(benchmark::State& state) {
    TempDir dir;
    TestProcess forum({VIGILO_DEMO_FORUM, "--port", "0", "--activity", "0"}, dir.file("forum.log"));
    const std::string prefix = "vigilo-demo-forum: listening on ";
    const std::optional<std::string> line = forum.waitForLine(prefix, 20s);
    if (!line) {
        state.SkipWithError("the demo forum did not start");
        return;
    }
    const int port = std::stoi(line->substr(line->rfind(':') + 1));
    const auto idleCount = static_cast<std::size_t>(state.range(0));

    std::vector<double> seconds;
    for (auto _ : state) {
        const HalfOpenConnections idle(port, idleCount,
                                       "GET /forums/post_test.php?post_id=345&how");
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(30s);
        const auto start = Clock::now();
        const auto answer = client.Get("/forums/post_test.php?post_id=345&how_many");
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        if (!answer || answer->body != "45" || idle.stillWaiting() != idleCount) {
            state.SkipWithError("no answer, a wrong one, or the idle connections ended first");
            return;
        }
        seconds.push_back(took);
        state.SetIterationTime(took);
    }
    std::sort(seconds.begin(), seconds.end());
    state.counters["p99_ms"] = seconds[seconds.size() * 99 / 100] * 1000;
    state.counters["max_ms"] = seconds.back() * 1000;
}
BENCHMARK(CheckerRequestBesideIdleConnections)
    ->Arg(0)
    ->Arg(100)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(300);

}  // namespace
}  // namespace vigilo::test

BENCHMARK_MAIN();
