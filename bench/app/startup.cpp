// Start-up to the first frame: the real application in a real window, as
// `quillaton` starts with no folder given (the start page the saved state
// restores), closed as soon as its first frame is on the screen.
//
//   bench_startup
//
// Prints the time from the start of main to the first frame's end and the
// part of it spent building the interface fonts, and whether the fonts came
// from the kept atlas. bench/app/startup.sh runs it under Xvfb with a fresh
// and a kept cache folder and times the whole process.
#include <chrono>
#include <cstdio>
#include <memory>

#include "app/app.hpp"
#include "app/window_course.hpp"
#include "gui/fonts.hpp"
#include "gui/window.hpp"
#include "watched_app.hpp"

namespace {

using namespace quill;
using Clock = std::chrono::steady_clock;

const Clock::time_point g_start = Clock::now();
double g_first_frame_ms = -1;

struct Watch final : WatchedApp {
    int frames = 0;

    void update(gui::Frame& frame) override {
        // The second update comes after the first frame was swapped.
        if (++frames == 2) {
            g_first_frame_ms = std::chrono::duration<double, std::milli>(Clock::now() - g_start).count();
            frame.host->close_window();
            return;
        }
        app->update(frame);
        frame.request_repaint_after(std::chrono::milliseconds(0));
    }
};

}  // namespace

int main() {
    auto err = run_watched([] { return std::make_unique<Watch>(); }, std::nullopt);
    if (err) {
        std::fprintf(stderr, "window: %s\n", err->text.c_str());
        std::_Exit(1);
    }
    if (g_first_frame_ms < 0) {
        std::fprintf(stderr, "the window closed before its first frame\n");
        std::_Exit(1);
    }
    const gui::Fonts& f = gui::fonts();
    std::printf("first frame %.1f ms, fonts %.1f ms (%s)\n", g_first_frame_ms, f.build_ms,
                f.from_cache ? "kept atlas" : "built");
    std::fflush(stdout);
    std::_Exit(0);
}
