// The filter bar on a scanned tree, through whole interface frames of the
// application run headless: how long after the typing delay ends the
// reduced map of Show matches only is installed and the Highlight count is
// shown, the longest frame while typing and while a job runs, and how many
// filter threads are alive at most while the kinds change every frame.
//
//   bench_analysis_filter_job TREE [PATTERN]
//
// Prints one "name value" line per figure (seconds, or a count).
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "app/analysis/filter_job.hpp"
#include "app/analysis/lifecycle.hpp"
#include "app/app.hpp"
#include "gui/harness.hpp"
#include "scan/scan.hpp"

using namespace quill;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Frames until `done` holds; gives the time it took and notes the longest frame.
template <class F>
double frames_until(gui::Harness& h, F done, double& longest) {
    const auto start = Clock::now();
    while (!done()) {
        const auto t = Clock::now();
        h.frame();
        longest = std::max(longest, seconds(Clock::now() - t));
        if (Clock::now() - start > std::chrono::seconds(120)) break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return seconds(Clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_analysis_filter_job TREE [PATTERN]\n");
        return 2;
    }
    const std::string pattern = argc > 2 ? argv[2] : "*.exr, !*_tmp*";
    ScanOptions options;
    ScanProgress progress;
    auto tree = std::make_shared<const ScanNode>(scan_folder(argv[1], options, progress, std::make_shared<LiveNode>(argv[1])));
    std::printf("files %llu\n", static_cast<unsigned long long>(tree->files));

    gui::Harness h;
    auto app = App::create(AppStart{});
    app->admin.prompt_pending = false;
    app->switch_workspace(Workspace::Analysis);
    install_analysis(*app, Analysis{.root_path = argv[1], .tree = tree, .ext_stats = extension_stats(*tree)});
    h.set_app(app.get());
    h.frames(5);
    AnalysisPage& page = app->analysis;

    // Typing the pattern into the box, one key per frame.
    h.key(gui::Key::F, gui::kCtrl);
    h.frames(3);
    double typing_longest = 0;
    auto type_pattern = [&] {
        for (char c : pattern) {
            h.type(std::string(1, c));
            const auto t = Clock::now();
            h.frame();
            typing_longest = std::max(typing_longest, seconds(Clock::now() - t));
        }
    };
    double job_longest = 0;
    // Show matches only: from the frame that applies the pattern to the
    // frame that installs the reduced tree.
    page.custom.prefs.mode = FilterMode::Only;
    type_pattern();
    frames_until(h, [&] { return !page.custom.edited_at; }, typing_longest);
    const double only = frames_until(h, [&] { return page.view.filtered && view_current(page, page.custom.filter); }, job_longest);
    std::printf("only_installed %.4f\n", only);
    std::printf("matches %llu\n", static_cast<unsigned long long>(page.view.filtered ? page.view.filtered->tree->files : 0));
    // Highlight: the same pattern typed anew after clearing, to the count.
    clear_all_filters(page.custom);
    h.frames(3);
    page.custom.prefs.mode = FilterMode::Highlight;
    page.custom.focus_request = true;
    h.frames(2);
    type_pattern();
    frames_until(h, [&] { return !page.custom.edited_at; }, typing_longest);
    const double highlight = frames_until(h, [&] { return count_current(page, page.custom.filter); }, job_longest);
    std::printf("highlight_counted %.4f\n", highlight);
    std::printf("longest_frame_typing %.4f\n", typing_longest);
    std::printf("longest_frame_job %.4f\n", job_longest);
    // The kinds toggled every frame for two seconds: at 60 frames a second
    // as the window draws them, and with frames back to back.
    auto toggle_kinds = [&](std::chrono::microseconds period) {
        int most = 0;
        const auto start = Clock::now();
        unsigned bit = 0;
        while (Clock::now() - start < std::chrono::seconds(2)) {
            const auto t = Clock::now();
            page.custom.filter.categories = static_cast<std::uint16_t>(1u << (bit++ % 10));
            h.frame();
            most = std::max(most, filter_threads_alive());
            std::this_thread::sleep_until(t + period);
        }
        return most;
    };
    // How soon a stopped walk ends: stopped 5 ms after it began.
    for (bool matches_only : {false, true}) {
        double worst = 0;
        const int rounds = std::getenv("QUILL_STOP_ROUNDS") ? std::atoi(std::getenv("QUILL_STOP_ROUNDS")) : 10;
        for (int i = 0; i < rounds; ++i) {
            auto stop = std::make_shared<std::atomic<bool>>(false);
            auto [tx, rx] = make_channel<FilterResult>();
            FilterSpec spec = page.custom.filter;
            spec.categories = static_cast<std::uint16_t>(1u << (i % 10));
            Clock::time_point stopped;
            Clock::time_point returned;
            std::thread job([&, tx = std::move(tx)]() mutable {
                run_filter_job(tree, stop, spec, matches_only, std::move(tx));
                returned = Clock::now();
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(std::getenv("QUILL_STOP_AFTER") ? std::atoi(std::getenv("QUILL_STOP_AFTER")) : 5));
            stopped = Clock::now();
            stop->store(true);
            job.join();
            worst = std::max(worst, seconds(returned - stopped));
        }
        std::printf("%s %.4f\n", matches_only ? "stop_latency_only" : "stop_latency_count", worst);
    }
    std::printf("most_filter_threads %d\n", toggle_kinds(std::chrono::microseconds(16667)));
    std::printf("most_filter_threads_back_to_back %d\n", toggle_kinds(std::chrono::microseconds(0)));
    std::fflush(stdout);
    std::_Exit(0);
}
