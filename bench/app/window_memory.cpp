// The window's memory after a scan: the real application in a real window
// scans a folder as `quillaton FOLDER` does, draws the finished map, waits
// for the work that frees the live tree off the interface thread, then
// reports its resident and peak memory and closes.
//
//   bench_window_memory FOLDER [SCANS [SETTLE_S]]
//   bench_window_memory --start-page [SETTLE_S]
//
// Run it under a display (bench/app/memory.sh starts Xvfb and puts the
// console report's peak beside it). SCANS (default 1) scans the folder that
// many times in a row, as Rescan does, and measures after the last; SETTLE_S
// (default 2) is how long the window keeps drawing after the map is
// complete before it goes on. With --start-page nothing is scanned: the
// window opens on its start page (Files on the home folder, as a first run
// shows it with a fresh data folder), keeps drawing for SETTLE_S (default 3)
// and reports its settled memory.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "app/analysis/lifecycle.hpp"
#include "app/app.hpp"
#include "app/window_course.hpp"
#include "gui/window.hpp"
#include "watched_app.hpp"

namespace {

using namespace quill;

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); 0 when missing.
std::uint64_t status_kb(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::strtoull(line.c_str() + field.size() + 1, nullptr, 10);
    }
    return 0;
}

struct Figures {
    std::uint64_t files = 0;
    std::uint64_t rss_kb = 0;
    std::uint64_t peak_kb = 0;
    std::uint64_t heap_kb = 0;  // bytes handed out by malloc, in kB
    std::uint64_t installed_kb = 0;  // resident on the frame the tree was installed
    double scan_s = 0;
    std::string renderer;
    bool measured = false;
} g_figures;

// The application as the program runs it, watched from outside: it is
// measured once the scan is installed and the whole map has been drawn.
void measure(gui::Frame& frame) {
    const struct mallinfo2 heap = mallinfo2();
    g_figures.rss_kb = status_kb("VmRSS");
    g_figures.peak_kb = status_kb("VmHWM");
    g_figures.heap_kb = (heap.uordblks + heap.hblkhd) / 1024;
    g_figures.measured = true;
    frame.host->close_window();
}

// The start page, drawn for settle_s after its first frame.
struct StartPage final : WatchedApp {
    std::optional<std::chrono::steady_clock::time_point> first;
    double settle_s = 3;

    void update(gui::Frame& frame) override {
        app->update(frame);
        if (!first) first = frame.now;
        if (frame.now - *first >= std::chrono::duration<double>(settle_s)) {
            g_figures.renderer = std::string(renderer_short_name(app->analysis.map_view.renderer.kind));
            measure(frame);
            return;
        }
        frame.request_repaint_after(std::chrono::milliseconds(50));
    }
};

struct Watch final : WatchedApp {
    std::optional<std::chrono::steady_clock::time_point> complete;
    double settle_s = 2;
    int scans = 1;
    int scanned = 0;

    void update(gui::Frame& frame) override {
        app->update(frame);
        const AnalysisPage& page = app->analysis;
        const bool installed = page.current.tree && !page.scan;
        if (installed && g_figures.installed_kb == 0) g_figures.installed_kb = status_kb("VmRSS");
        const bool drawn = page.map_view.layer && page.map_view.layer->overview;
        if (installed && drawn && !complete) {
            complete = frame.now;
            g_figures.scan_s = page.current.scan_secs;
        }
        const bool settled = complete && frame.now - *complete >= std::chrono::duration<double>(settle_s);
        if (settled && scanned + 1 < scans) {
            // Scan again, as Rescan does: the analysis on show is replaced.
            ++scanned;
            complete.reset();
            g_figures.installed_kb = 0;
            start_scan(*app);
        } else if (settled) {
            g_figures.files = page.current.tree->files;
            g_figures.renderer = std::string(renderer_short_name(page.map_view.renderer.kind));
            measure(frame);
            return;
        }
        // Keep frames coming so the map finishes and the frees are seen.
        frame.request_repaint_after(std::chrono::milliseconds(50));
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [SCANS [SETTLE_S]] | --start-page [SETTLE_S]\n", argv[0]);
        return 2;
    }
    if (std::string(argv[1]) == "--start-page") {
        const double settle = argc > 2 ? std::atof(argv[2]) : 3.0;
        auto err = run_watched(
            [&] {
                auto watch = std::make_unique<StartPage>();
                watch->settle_s = settle;
                return watch;
            },
            std::nullopt);
        if (err || !g_figures.measured) {
            std::fprintf(stderr, "window: %s\n", err ? err->text.c_str() : "closed before it was measured");
            std::_Exit(1);
        }
        std::printf("window (%s map): start page, rss settled %.1f MB, peak %.1f MB, heap in use %.1f MB\n",
                    g_figures.renderer.c_str(), g_figures.rss_kb / 1024.0, g_figures.peak_kb / 1024.0,
                    g_figures.heap_kb / 1024.0);
        std::fflush(stdout);
        std::_Exit(0);
    }
    const std::string folder = argv[1];
    const int scans = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    const double settle = argc > 3 ? std::atof(argv[3]) : 2.0;
    auto err = run_watched(
        [&] {
            auto watch = std::make_unique<Watch>();
            watch->settle_s = settle;
            watch->scans = scans;
            return watch;
        },
        folder);
    if (err) {
        std::fprintf(stderr, "window: %s\n", err->text.c_str());
        std::_Exit(1);
    }
    if (!g_figures.measured) {
        std::fprintf(stderr, "the window closed before the map was complete\n");
        std::_Exit(1);
    }
    std::printf("window (%s map): %llu files, %d scans, last %.2f s, rss after scan %.1f MB, peak %.1f MB, heap in use %.1f MB, "
                "rss at install %.1f MB\n",
                g_figures.renderer.c_str(), static_cast<unsigned long long>(g_figures.files), scans, g_figures.scan_s, g_figures.rss_kb / 1024.0,
                g_figures.peak_kb / 1024.0, g_figures.heap_kb / 1024.0, g_figures.installed_kb / 1024.0);
    std::fflush(stdout);
    // Detached workers may still run: end without static destructors.
    std::_Exit(0);
}
