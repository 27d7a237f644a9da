// Frame times of one Files pane scrolled with the wheel in a real OpenGL
// window: a folder of LARGE entries and one of SMALL entries, each in the
// Details and the Icons layout, FRAMES frames each with three wheel steps
// per frame. Prints the mean and the 95th percentile per run and the ratio
// of the large folder's 95th percentile to the small one's.
//
//   bench_list_scroll WORK_FOLDER [LARGE [SMALL [FRAMES]]]
//
// Run it under a display (bench/files/list_scroll.sh starts Xvfb). The
// folders are made under WORK_FOLDER once and kept.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "file_list_shots.hpp"
#include "named_folder.hpp"

namespace {

namespace fs = std::filesystem;

struct Figures {
    double mean_ms = 0, p95_ms = 0;
};

Figures scroll_run(quill::shots::AppShotWindow& w, quill::App& app, quill::shots::PaneApp& pane, const fs::path& folder,
                   std::size_t count, quill::FView view, int frames) {
    app.files.go_to(quill::Location::folder(folder.string()));
    app.files.pane().view = view;
    const quill::Tab& tab = app.files.tab();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!(tab.reader && tab.reader->done && tab.arranged && tab.order.size() >= count) &&
           std::chrono::steady_clock::now() < deadline)
        w.frame(pane);
    for (int i = 0; i < 20; ++i) w.frame(pane);
    std::vector<double> ms;
    ImGuiIO& io = ImGui::GetIO();
    for (int i = 0; i < frames; ++i) {
        io.MousePos = ImVec2(400, 300);
        io.MouseWheel = -3.0f;
        w.frame(pane);
        ms.push_back(std::chrono::duration<double, std::milli>(w.last_frame).count());
    }
    io.MouseWheel = 0;
    std::sort(ms.begin(), ms.end());
    Figures f;
    f.mean_ms = std::accumulate(ms.begin(), ms.end(), 0.0) / static_cast<double>(ms.size());
    f.p95_ms = ms[std::min(ms.size() - 1, static_cast<std::size_t>(0.95 * static_cast<double>(ms.size())))];
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_list_scroll WORK_FOLDER [LARGE [SMALL [FRAMES]]]\n");
        return 2;
    }
    const fs::path work = argv[1];
    const std::size_t large = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 100000;
    const std::size_t small = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 100;
    const int frames = argc > 4 ? std::atoi(argv[4]) : 600;
    const fs::path big = quill::bench::named_folder(work, large), little = quill::bench::named_folder(work, small);

    quill::shots::AppShotWindow w;
    if (!w.open()) return 1;
    auto app = quill::shots::files_app();
    quill::shots::PaneApp pane(*app);

    std::printf("%-8s %8s %10s %10s\n", "layout", "entries", "mean ms", "p95 ms");
    for (quill::FView view : {quill::FView::Details, quill::FView::Icons}) {
        const Figures a = scroll_run(w, *app, pane, big, large, view, frames);
        const Figures b = scroll_run(w, *app, pane, little, small, view, frames);
        const char* name = quill::layout_name(view);
        std::printf("%-8s %8zu %10.2f %10.2f\n", name, large, a.mean_ms, a.p95_ms);
        std::printf("%-8s %8zu %10.2f %10.2f\n", name, small, b.mean_ms, b.p95_ms);
        std::printf("%-8s p95 ratio %.2f (target <= 1.20), p95 %s 16.7 ms\n", name, a.p95_ms / b.p95_ms,
                    a.p95_ms <= 16.7 ? "within" : "over");
        // The small folder has little to scroll, so its frames are a weak
        // baseline; the fixed budget of a 60 Hz frame holds either way.
        std::printf("%-8s against the 16.7 ms frame budget: %zu entries mean %.0f %%, p95 %.0f %% (%s); "
                    "%zu entries p95 %.0f %%\n",
                    name, large, 100 * a.mean_ms / 16.7, 100 * a.p95_ms / 16.7,
                    a.mean_ms <= 16.7 && a.p95_ms <= 16.7 ? "within" : "over", small, 100 * b.p95_ms / 16.7);
    }
    std::fflush(stdout);
    std::_Exit(0);
}
