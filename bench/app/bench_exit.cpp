// Time from SIGTERM to the end of the real program under a private X server:
// with 1,000 topics whose checker accepts and never answers (the request
// under way must be abandoned, not waited out), and as the first of a burst
// of twelve notices opens (goal: under 1.5 s; the eleven still queued are not
// waited for, only the wait's step under way and the notice being opened).

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/ChildProcess.h"
#include "tests/support/DataFileImages.h"
#include "tests/support/ProgramUnderX.h"
#include "tests/support/RawCheckerServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/XServer.h"

namespace vigilo::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One start of the program with `topics` watched topics, each answered by `answer`.
struct Run {
    Run(int topics, const std::function<RawCheckerServer::Behaviour(int)>& answer) {
        std::string posts;
        for (int i = 0; i < topics; ++i) {
            posts += Record("Topic", 3, 1000 + static_cast<uint32_t>(i), 5, 5);
            checker.answer(1000 + static_cast<uint32_t>(i), answer(i));
        }
        WriteFile(data.file("posts.dat"), posts);
        WriteFile(data.file("setup.dat"), SetupFile(checker.url(), 3600));
        UnderX how;
        how.argv = {VIGILO_BINARY};
        how.runtimeDir = runtime.path();
        how.ownHomes = true;
        how.directory = data.path();
        vigilo = StartUnderX(x, how);
    }

    // Seconds from SIGTERM to the end; negative when it did not end.
    double Terminate() {
        const auto start = Clock::now();
        vigilo->Signal(SIGTERM);
        if (!vigilo->WaitExit(60s)) return -1;
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    bool NoticeShown() {
        std::istringstream found(
            x.Run({"xdotool", "search", "--onlyvisible", "--name", "^HintWnd$"}));
        std::string id;
        return static_cast<bool>(found >> id);
    }

    XServer x;
    TempDir runtime;
    TempDir data;
    RawCheckerServer checker;
    std::unique_ptr<ChildProcess> vigilo;
};

void ExitWithACheckerThatNeverAnswers(benchmark::State& state) {
    for (auto _ : state) {
        Run run(1000, [](int) { return [](RawCheckerServer::Exchange& e) { e.pause(1h); }; });
        if (!WaitFor([&] { return run.checker.requestsFor(1000) > 0; }, 60s, nullptr, 5ms)) {
            state.SkipWithError("the first request never came");
            return;
        }
        std::this_thread::sleep_for(300ms);
        const double seconds = run.Terminate();
        if (seconds < 0) {
            state.SkipWithError("did not end");
            return;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(ExitWithACheckerThatNeverAnswers)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void ExitDuringABurstOfTwelveNotices(benchmark::State& state) {
    for (auto _ : state) {
        Run run(12, [](int) { return RawCheckerServer::Reply(200, "6"); });
        if (!WaitFor([&] { return run.NoticeShown(); }, 60s, nullptr, 5ms)) {
            state.SkipWithError("no notice came");
            return;
        }
        const double seconds = run.Terminate();
        if (seconds < 0) {
            state.SkipWithError("did not end");
            return;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(ExitDuringABurstOfTwelveNotices)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
}  // namespace vigilo::test

BENCHMARK_MAIN();
