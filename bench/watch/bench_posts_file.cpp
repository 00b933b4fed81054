// SavePosts of a 1,000- and a 10,000-topic list, and LoadPosts of the larger,
// in a temporary directory: one save is what every found change and every
// opened topic costs. VIGILO_BENCH_DIR puts the files on another disk.
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>
#include <QTemporaryDir>

#include "watch/FieldText.h"
#include "watch/PostsFile.h"

using namespace vigilo;

namespace {

constexpr int kTopics = 10'000;

QTemporaryDir BenchDirectory() {
    const char* where = std::getenv("VIGILO_BENCH_DIR");
    return where ? QTemporaryDir(QString::fromLocal8Bit(where) +
                                 QStringLiteral("/vigilo-bench-XXXXXX"))
                 : QTemporaryDir();
}

void Fill(WatchState& state, int topics = kTopics) {
    for (int i = 0; i < topics; ++i) {
        auto post = std::make_unique<SPostInfo>();
        SetFieldText(post->name, "\xd2\xe5\xec\xe0 topic " + std::to_string(i));
        SetFieldText(post->session, "0123456789abcdef");
        post->forum = 3;
        post->id = static_cast<uint32_t>(100'000 + i);
        post->replies = i % 300;
        post->viewed = i % 300;
        post->lastQuery = 45351.5 + i / 86400.0;
        state.posts.append(std::move(post));
    }
}

// The argument is the number of topics. Each save writes, syncs and renames
// a whole new file, and syncs the folder.
void BM_SavePosts(benchmark::State& bench) {
    const int topics = static_cast<int>(bench.range(0));
    QTemporaryDir dir = BenchDirectory();
    WatchState state;
    Fill(state, topics);
    const std::string path = dir.path().toStdString();
    for (auto _ : bench)
        if (SavePosts(state, path) != 0) bench.SkipWithError("SavePosts failed");
    bench.SetBytesProcessed(bench.iterations() * topics * 540);
    bench.SetItemsProcessed(bench.iterations() * topics);
}
BENCHMARK(BM_SavePosts)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_LoadPosts(benchmark::State& bench) {
    QTemporaryDir dir = BenchDirectory();
    const std::string path = dir.path().toStdString();
    {
        WatchState state;
        Fill(state);
        if (SavePosts(state, path) != 0) bench.SkipWithError("SavePosts failed");
    }
    for (auto _ : bench) {
        post_list posts;
        if (LoadPosts(posts, path) != 0 || posts.count() != kTopics)
            bench.SkipWithError("LoadPosts failed");
        benchmark::DoNotOptimize(posts.at(kTopics - 1));
    }
    bench.SetBytesProcessed(bench.iterations() * kTopics * 540);
    bench.SetItemsProcessed(bench.iterations() * kTopics);
}
BENCHMARK(BM_LoadPosts)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
