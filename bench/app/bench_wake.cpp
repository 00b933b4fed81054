// Time from a wake-up to the first request at the checker: the real program
// under a private X server, a stand-in logind on a bus of its own given as
// the system bus, a 300 s interval and one topic on a local checker. The
// stand-in says PrepareForSleep(true), and after a moment (false); the time
// runs from the second signal to the request's arrival (goal: under 5 s;
// before, the rest of the interval, up to 300 s).

#include <benchmark/benchmark.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/ChildProcess.h"
#include "tests/support/DataFileImages.h"
#include "tests/support/Files.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/ProgramUnderX.h"
#include "tests/support/RawCheckerServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/XServer.h"

namespace vigilo::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kTopic = 1000;

void WakeUpToFirstRequest(benchmark::State& state) {
    XServer x;
    TempDir runtime;
    TempDir data;
    RawCheckerServer checker;
    PrivateSessionBus systemBus;
    LogindStandIn logind(systemBus);
    if (!logind.ready()) {
        state.SkipWithError("the stand-in logind did not come up");
        return;
    }
    WriteFile(data.file("posts.dat"), Record("Topic", 3, kTopic, 5, 5));
    checker.answer(kTopic, RawCheckerServer::Reply(200, "5"));
    WriteFile(data.file("setup.dat"), SetupFile(checker.url(), 300));
    UnderX how;
    how.argv = {VIGILO_BINARY};
    how.runtimeDir = runtime.path();
    how.ownHomes = true;
    how.directory = data.path();
    how.environment = {{"DBUS_SYSTEM_BUS_ADDRESS", systemBus.address()}};
    std::unique_ptr<ChildProcess> vigilo = StartUnderX(x, how);
    const auto requests = [&] { return checker.requestsFor(kTopic); };
    if (!WaitFor([&] { return requests() >= 1; }, 60s, vigilo.get(), 5ms)) {
        state.SkipWithError("the first pass never came");
        return;
    }
    std::this_thread::sleep_for(1s);
    for (auto _ : state) {
        const std::size_t before = requests();
        logind.PrepareForSleep(true);
        std::this_thread::sleep_for(2s);
        const auto woke = Clock::now();
        logind.PrepareForSleep(false);
        if (!WaitFor([&] { return requests() > before; }, 60s, vigilo.get(), 1ms)) {
            state.SkipWithError("no pass after the wake-up");
            return;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(checker.arrivals(kTopic).back() - woke).count());
    }
    vigilo->Signal(SIGTERM);
    vigilo->WaitExit(60s);
}
BENCHMARK(WakeUpToFirstRequest)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace vigilo::test

BENCHMARK_MAIN();
