// Memory of the notice queue while changes come far faster than notices open
// (a checker whose counts change at every pass with the interval at one
// second): 20 topics changing again and again, the texts as long as real
// notices'. Reported: the growth of the process's resident memory while the
// notices are queued (counter rss_growth_kb) and the time per notice queued.
// Only the first few hundred may wait in order; the rest are counted for one
// summary, so the memory stays flat however many come.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "notices/NoticeDisplay.h"
#include "notices/NoticeQueue.h"
#include "tests/support/QtApp.h"

namespace vigilo::test {
namespace {

constexpr int kTopics = 20;

// Opens nothing: the queue's own memory is what is measured.
class CountingDisplay : public NoticeDisplay {
public:
    void Open(Notice) override { ++opened; }
    int ReleaseLimit() const override { return 4; }
    long opened = 0;
};

long ResidentKb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

Notice Change(long i) {
    const int topic = static_cast<int>(i % kTopics);
    return Notice{"http://127.0.0.1/forums/index.php?showtopic=" + std::to_string(500 + topic),
                  QStringLiteral("В сообщении \"Тема %1\" появился новый (%2-й) ответ. Чтобы "
                                 "просмотреть сообщение, начиная с последнего просмотренного "
                                 "Вами (%3), - левый клик на этом окне. Правый клик закроет это "
                                 "окно.")
                      .arg(topic)
                      .arg(i)
                      .arg(i - 1),
                  PostRef{nullptr, static_cast<uint64_t>(topic + 1)}, true,
                  i % 3 == 0 ? ekRemoved : ekNewReply};
}

void BM_QueueUnderAFlood(benchmark::State& state) {
    EnsureQtApp();
    const long notices = state.range(0);
    long growth = 0;
    for (auto _ : state) {
        CountingDisplay display;
        // A spacing no flood outlasts: only the first opens.
        NoticeQueue queue(display, {}, NoticeQueue::Timing{std::chrono::hours(1)});
        const long before = ResidentKb();
        for (long i = 0; i < notices; i += kTopics) {
            std::vector<Notice> pass;
            for (long j = i; j < i + kTopics && j < notices; ++j) pass.push_back(Change(j));
            queue.Add(std::move(pass));
        }
        growth = ResidentKb() - before;
        benchmark::DoNotOptimize(queue.waiting());
    }
    state.counters["rss_growth_kb"] = static_cast<double>(growth);
    state.SetItemsProcessed(state.iterations() * notices);
}
// What the queue held before it was bounded: every notice due, in order.
void BM_UnboundedDequeUnderAFlood(benchmark::State& state) {
    const long notices = state.range(0);
    long growth = 0;
    for (auto _ : state) {
        std::deque<Notice> due;
        const long before = ResidentKb();
        for (long i = 0; i < notices; ++i) due.push_back(Change(i));
        growth = ResidentKb() - before;
        benchmark::DoNotOptimize(due.size());
    }
    state.counters["rss_growth_kb"] = static_cast<double>(growth);
    state.SetItemsProcessed(state.iterations() * notices);
}
BENCHMARK(BM_UnboundedDequeUnderAFlood)
    ->Arg(10000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK(BM_QueueUnderAFlood)
    ->Arg(10000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace vigilo::test

BENCHMARK_MAIN();
