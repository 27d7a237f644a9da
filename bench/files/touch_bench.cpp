// A shown folder that keeps changing: the whole program's window on a
// folder of ENTRIES files while another thread touches TOUCHES of them
// (a new modification time each), spread evenly over SPREAD seconds, then
// SECONDS more of frames. Prints the touches' duration, the re-reads the tab started and
// the shortest time between two of them against the re-read delay, and
// the frame times (mean, 95th percentile, longest) against 33 ms.
//
//   bench_touch WORK_FOLDER [ENTRIES [TOUCHES [SPREAD [SECONDS]]]]
//
// Run it under a display (bench/files/touch_bench.sh starts Xvfb). The
// folder is made under WORK_FOLDER once and kept.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "app/files/listing_upkeep.hpp"
#include "file_list_shots.hpp"
#include "named_folder.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_touch WORK_FOLDER [ENTRIES [TOUCHES [SPREAD [SECONDS]]]]\n");
        return 2;
    }
    const fs::path work = argv[1];
    const std::size_t entries = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 100000;
    const std::size_t touches = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 20000;
    const double spread = argc > 4 ? std::atof(argv[4]) : 12.0;
    const double after = argc > 5 ? std::atof(argv[5]) : 8.0;
    const fs::path folder = quill::bench::named_folder(work, entries);
    std::vector<std::string> names;
    names.reserve(entries);
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename() != ".made") names.push_back(e.path().string());

    quill::shots::AppShotWindow w;
    if (!w.open()) return 1;
    auto app = quill::shots::files_app();
    app->files.go_to(quill::Location::folder(folder.string()));
    const quill::Tab& tab = app->files.tab();
    const auto ready_by = Clock::now() + std::chrono::seconds(120);
    while (!(tab.reader && tab.reader->done && tab.arranged && tab.order.size() >= names.size()) &&
           Clock::now() < ready_by)
        w.frame(*app);
    for (int i = 0; i < 30; ++i) w.frame(*app);

    std::atomic<bool> touching{true};
    double touch_seconds = 0;
    const auto start = Clock::now();
    std::thread toucher([&] {
        for (std::size_t i = 0; i < touches && !names.empty(); ++i) {
            const auto due = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                         spread * static_cast<double>(i) / static_cast<double>(touches)));
            std::this_thread::sleep_until(due);
            ::utimensat(AT_FDCWD, names[i % names.size()].c_str(), nullptr, 0);
        }
        touch_seconds = seconds_since(start);
        touching = false;
    });

    std::vector<double> frame_ms, frame_at, reread_at;
    bool refreshing = false;
    double end_at = -1;
    while (true) {
        w.frame(*app);
        frame_ms.push_back(std::chrono::duration<double, std::milli>(w.last_frame).count());
        const double now = seconds_since(start);
        frame_at.push_back(now);
        const bool r = tab.refresh.has_value();
        if (r && !refreshing) reread_at.push_back(now);
        refreshing = r;
        if (!touching && end_at < 0) end_at = now + after;
        if (end_at >= 0 && now >= end_at) break;
    }
    toucher.join();

    double shortest_gap = 0;
    for (std::size_t i = 1; i < reread_at.size(); ++i) {
        const double gap = reread_at[i] - reread_at[i - 1];
        shortest_gap = i == 1 ? gap : std::min(shortest_gap, gap);
    }
    // The longest frames, with when they came.
    std::vector<std::size_t> slow(frame_ms.size());
    std::iota(slow.begin(), slow.end(), std::size_t{0});
    std::sort(slow.begin(), slow.end(), [&](std::size_t a, std::size_t b) { return frame_ms[a] > frame_ms[b]; });
    slow.resize(std::min<std::size_t>(slow.size(), 3));
    std::vector<double> sorted = frame_ms;
    std::sort(sorted.begin(), sorted.end());
    const double mean = std::accumulate(sorted.begin(), sorted.end(), 0.0) / static_cast<double>(sorted.size());
    const double p95 = sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(0.95 * static_cast<double>(sorted.size())))];
    const double delay = quill::reread_delay(tab.reader ? tab.reader->entries().size() : entries);
    std::printf("%zu entries, %zu touches over %.2f s, then %.0f s of frames\n", names.size(), touches, touch_seconds,
                after);
    std::printf("re-reads: %zu at", reread_at.size());
    for (double t : reread_at) std::printf(" %.2f", t);
    std::printf(" s\n");
    std::printf("shortest gap between re-reads %.2f s (re-read delay %.2f s)\n", shortest_gap, delay);
    std::printf("frames: %zu, mean %.2f ms, p95 %.2f ms, longest %.2f ms (target <= 33 ms)\n", sorted.size(), mean, p95,
                sorted.back());
    std::printf("longest frames:");
    for (std::size_t i : slow) std::printf(" %.2f ms at %.2f s", frame_ms[i], frame_at[i]);
    std::printf("\n");
    std::fflush(stdout);
    std::_Exit(0);
}
