// Google Benchmark of the player's per-slot work over 1,000,000 slots:
// the timeline's flag copy (and the runs it paints) and a loader's walk to
// the next frame to read past a million empty slots.
#include <benchmark/benchmark.h>

#include "app/player/seq_player.hpp"
#include "media/sequence/frame_cache.hpp"

namespace {

constexpr std::size_t kSlots = 1'000'000;

std::vector<std::optional<std::string>> every_tenth_missing() {
    std::vector<std::optional<std::string>> slots(kSlots, std::string("f"));
    for (std::size_t i = 0; i < kSlots; i += 10) slots[i].reset();
    return slots;
}

void TimelineFlagCopy(benchmark::State& state) {
    quill::FrameCache cache(every_tenth_missing(), 1 << 30, 1, {});
    std::vector<std::uint8_t> flags;
    for (auto _ : state) {
        cache.slot_flags(flags);
        benchmark::DoNotOptimize(flags.data());
    }
}
BENCHMARK(TimelineFlagCopy)->Unit(benchmark::kMillisecond);

void TimelineRuns(benchmark::State& state) {
    quill::FrameCache cache(every_tenth_missing(), 1 << 30, 1, {});
    std::vector<std::uint8_t> flags;
    cache.slot_flags(flags);
    for (auto _ : state) benchmark::DoNotOptimize(quill::timeline_runs(flags, 0, 1000));
}
BENCHMARK(TimelineRuns)->Unit(benchmark::kMillisecond);

void LoaderWalk(benchmark::State& state) {
    // Only the last slot has a file: the walk passes every other one.
    std::vector<std::optional<std::string>> slots(kSlots);
    slots.back() = "f";
    quill::FrameCache cache(std::move(slots), 1 << 30, 1, {});
    for (auto _ : state) benchmark::DoNotOptimize(cache.next_to_read());
}
BENCHMARK(LoaderWalk)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
