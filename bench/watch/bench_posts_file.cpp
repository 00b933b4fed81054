// SavePosts and LoadPosts of a 10,000-topic list in a temporary directory.
#include <string>

#include <benchmark/benchmark.h>
#include <QTemporaryDir>

#include "FieldText.h"
#include "PostsFile.h"

using namespace vigilo;

namespace {

constexpr int kTopics = 10'000;

void Fill(WatchState& state) {
    for (int i = 0; i < kTopics; ++i) {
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

void BM_SavePosts(benchmark::State& bench) {
    QTemporaryDir dir;
    WatchState state;
    Fill(state);
    const std::string path = dir.path().toStdString();
    for (auto _ : bench)
        if (SavePosts(state, path) != 0) bench.SkipWithError("SavePosts failed");
    bench.SetBytesProcessed(bench.iterations() * kTopics * 540);
    bench.SetItemsProcessed(bench.iterations() * kTopics);
}
BENCHMARK(BM_SavePosts)->Unit(benchmark::kMillisecond);

void BM_LoadPosts(benchmark::State& bench) {
    QTemporaryDir dir;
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
