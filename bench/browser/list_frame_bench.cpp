// Headless frames of Storage Analysis with the scan browser's List on a
// folder of ITEMS children (default 1,000,000) against one of 50, and
// prints the medians and their ratio (target: within 1.2 times).
//
//   bench_browser_list_frame [ITEMS [FRAMES]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/analysis/lifecycle.hpp"
#include "app/app.hpp"
#include "app/browser/browser.hpp"
#include "gui/harness.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Takes its own copy, so sorting leaves the caller's samples in order. The vector must hold at
// least one value. With an even count it returns the upper of the two middle values: 200 samples
// give index 100, the 101st smallest.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A scanned folder of `items` files of varied names and sizes.
std::shared_ptr<const quill::ScanNode> flat_tree(std::size_t items) {
    quill::ScanNode root{.name = "bench", .is_dir = true};
    root.children.reserve(items);
    for (std::size_t i = 0; i < items; ++i) {
        // The product scatters sizes over 1 to 1,000,000 and repeats identically each run: i = 0
        // gives 1, i = 1 gives 435,762, i = 2 gives 871,523.
        const std::uint64_t size = (i * 2654435761u) % 1'000'000 + 1;
        // The number after _v is the index itself, so names stay unique although the shot number
        // repeats every 5000 items.
        root.children.push_back(quill::ScanNode{.name = "shot_" + std::to_string(i % 5000) + "_v" + std::to_string(i) +
                                                        (i % 3 ? ".exr" : ".jpg"),
                                                .size = size,
                                                .files = 1,
                                                .newest = static_cast<std::int64_t>(i)});
        root.size += size;
        root.files += 1;
    }
    // Largest first; equal sizes keep the order they were made in.
    std::stable_sort(root.children.begin(), root.children.end(),
                     [](const quill::ScanNode& a, const quill::ScanNode& b) { return a.size > b.size; });
    return std::make_shared<const quill::ScanNode>(std::move(root));
}

// Each call builds its own harness, app and tree, so the small and large runs share none of these.
double frame_ms(std::size_t items, int frames) {
    quill::gui::Harness h;
    auto app = quill::App::create(quill::AppStart{});
    app->admin.prompt_pending = false;
    app->switch_workspace(quill::Workspace::Analysis);
    app->icons.lookup = nullptr;
    h.set_app(app.get());
    auto tree = flat_tree(items);
    quill::install_analysis(*app, quill::Analysis{.root_path = "/bench", .tree = tree, .ext_stats = quill::extension_stats(*tree)});
    h.frames(3);
    // The first sort of a large folder runs on a worker: wait for it.
    while (quill::browser_sorting(*app, app->browser.path)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        h.frame();
    }
    // Untimed frames, so those right after the sort stay out of the samples.
    h.frames(10);
    // Without this check the figures could describe another layout. Exiting here ends the whole
    // benchmark before a ratio is printed.
    if (!app->browser.rect || app->browser.layout() != quill::BrowserLayout::List) {
        std::fprintf(stderr, "the scan browser's List is not on show\n");
        std::exit(1);
    }
    std::vector<double> times;
    for (int i = 0; i < frames; ++i) {
        // The pointer shifts before the clock starts, cycling x through 300 to 349.
        h.move_mouse(300 + static_cast<float>(i % 50), 200);
        const auto start = Clock::now();
        h.frame();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return median(times);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t items = argc > 1 ? std::stoul(argv[1]) : 1'000'000;
    const int frames = argc > 2 ? std::stoi(argv[2]) : 200;
    const double small = frame_ms(50, frames);
    const double large = frame_ms(items, frames);
    // The target is only printed: the exit status is 0 whatever the ratio.
    std::printf("List frame (median of %d): %.3f ms with 50 items, %.3f ms with %zu; ratio %.2f (target at most 1.2)\n",
                frames, small, large, items, large / small);
    return 0;
}
