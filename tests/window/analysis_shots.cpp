// Draws the Storage Analysis page in a real OpenGL window under a virtual
// display and saves what it shows as PNGs, or times its frames during a
// scan:
//   analysis_shots shots OUTPUT_FOLDER [FOLDER] start page, scan in progress, finished
//                                               (of a small generated tree without FOLDER)
//   analysis_shots frames FOLDER [PERIOD_MS]    frame times while FOLDER is scanned
#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <stb_image_write.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "app/analysis/lifecycle.hpp"
#include "app/analysis/state.hpp"
#include "gui/fonts.hpp"
#include "gui/frame.hpp"
#include "gui/shell.hpp"
#include "gui/window.hpp"
#include "platform/listing.hpp"
#include "shot_window.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using quill::shots::kHeight;
using quill::shots::kWidth;
using quill::shots::save_png;

struct NoHost final : quill::gui::Host {
    void set_clipboard(const std::string&) override {}
    std::string clipboard() override { return {}; }
    void close_window() override {}
    void open_url(const std::string&) override {}
};
// Notes an immediate request (a finished scan asks for one).
struct Repaint final : quill::Repainter {
    std::atomic<bool> asked{false};
    void request() override { asked = true; }
    void request_after(std::chrono::milliseconds) override {}
};

struct Window : quill::shots::ShotWindow {
    quill::gui::Panels panels;
    quill::gui::FrameInput input;
    NoHost host;
    std::shared_ptr<Repaint> repaint = std::make_shared<Repaint>();

    // One frame of the application, drawn; gives its duration.
    std::chrono::nanoseconds frame(quill::App& app, bool save_as = false, const std::string& file = {}) {
        const auto start = Clock::now();
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        quill::gui::Frame f;
        f.context = ImGui::GetCurrentContext();
        f.input = &input;
        f.panels = &panels;
        f.fonts = &fonts;
        f.repaint = repaint;
        f.host = &host;
        f.width = kWidth;
        f.height = kHeight;
        f.now = start;
        ImGui_ImplOpenGL3_NewFrame();
        quill::gui::run_frame(app, f);
        input = quill::gui::FrameInput{};
        glViewport(0, 0, kWidth, kHeight);
        const auto c = app.clear_color();
        glClearColor(c[0], c[1], c[2], 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glFinish();
        if (save_as && !save_png(file)) std::fprintf(stderr, "%s was not saved\n", file.c_str());
        SDL_GL_SwapWindow(window);
        SDL_Event ev;
        while (SDL_PollEvent(&ev)) {
        }
        return Clock::now() - start;
    }
};

// A small tree of a few thousand files in a fresh temporary folder, with
// one folder, "held", whose listing the shots hold back so that the scan is
// still running for its picture. Removed when it goes.
struct SampleTree {
    std::filesystem::path root;
    std::filesystem::path held;
    SampleTree() {
        namespace fs = std::filesystem;
        std::random_device rd;
        root = fs::temp_directory_path() / ("quill-analysis-shots-" + std::to_string(rd()) + std::to_string(rd()));
        const char* kinds[] = {".jpg", ".txt", ".mp4", ".log", ".cpp", ".pdf"};
        for (int d = 0; d < 40; ++d) {
            const fs::path folder = root / ("project-" + std::to_string(d)) / (d % 3 ? "data" : "src");
            fs::create_directories(folder);
            for (int f = 0; f < 50; ++f) {
                std::ofstream out(folder / ("file-" + std::to_string(f) + kinds[(d + f) % 6]), std::ios::binary);
                out << std::string(256 + 97 * ((d * 50 + f) % 80), 'x');
            }
        }
        held = root / "held";
        fs::create_directories(held);
        std::ofstream(held / "late.bin", std::ios::binary) << std::string(4096, 'x');
    }
    ~SampleTree() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

double ms(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: analysis_shots shots OUTPUT_FOLDER [FOLDER] | frames FOLDER\n");
        return 2;
    }
    const std::string mode = argv[1];
    Window w;
    if (!w.open()) {
        std::fprintf(stderr, "no window: %s\n", SDL_GetError());
        return 1;
    }
    int failures = 0;
    if (mode == "shots") {
        const std::string out = argv[2];
        std::unique_ptr<SampleTree> sample;
        if (argc < 4) sample = std::make_unique<SampleTree>();
        const std::string folder = sample ? sample->root.string() : argv[3];
        quill::AppStart start;
        start.renderer = quill::gui::RendererState{};
        auto app = quill::App::create(start);
        app->admin.prompt_pending = false;
        app->switch_workspace(quill::Workspace::Analysis);
        // The generated tree's "held" folder is listed only once the
        // scanning picture is taken (or ten seconds passed).
        auto release = std::make_shared<std::atomic<bool>>(false);
        if (sample) {
            quill::analysis_page(*app).adjust_options = [held = sample->held.string(), release](quill::ScanOptions& o) {
                o.lister = [held, release](const std::string& p) {
                    const auto until = Clock::now() + std::chrono::seconds(10);
                    if (p == held)
                        while (!release->load() && Clock::now() < until)
                            std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    return quill::platform::list_folder(p);
                };
            };
        }
        // The start page, once the drive list is in.
        for (int i = 0; i < 600 && quill::analysis_page(*app).drive_job; ++i) {
            w.frame(*app);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        w.frame(*app);
        w.frame(*app, true, out + "/analysis-start-page.png");
        // The scan once it found its first thousands of files, with the
        // pointer over the live tree.
        app->analysis.scan_text = folder;
        quill::start_scan(*app);
        ImGui::GetIO().MousePos = ImVec2(400, 300);
        const auto started = Clock::now();
        const std::uint64_t enough = sample ? 2000 : 5000;
        const auto wait = std::chrono::milliseconds(sample ? 3000 : 400);
        while (quill::analysis_page(*app).scan && Clock::now() - started < wait &&
               quill::analysis_page(*app).scan->progress->files.load() < enough)
            w.frame(*app);
        if (quill::analysis_page(*app).scan) w.frame(*app, true, out + "/analysis-scanning.png");
        else ++failures, std::fprintf(stderr, "the scan ended before its picture\n");
        release->store(true);
        while (quill::analysis_page(*app).scan) w.frame(*app);
        // The map's tiles are built off this thread: give them a moment.
        ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        const auto finished = Clock::now();
        while (Clock::now() - finished < std::chrono::milliseconds(1500)) {
            w.frame(*app);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        w.frame(*app, true, out + "/analysis-finished.png");
    } else if (mode == "frames") {
        const std::string folder = argv[2];
        quill::AppStart start;
        start.renderer = quill::gui::RendererState{};
        auto app = quill::App::create(start);
        app->admin.prompt_pending = false;
        app->switch_workspace(quill::Workspace::Analysis);
        // The window's own first frames (shaders, font texture) come before.
        for (int i = 0; i < 3; ++i) w.frame(*app);
        ImGui::GetIO().MousePos = ImVec2(400, 300);  // over the live tree
        app->analysis.scan_text = folder;
        quill::start_scan(*app);
        // Frames come as the page asks for them while a scan runs (every
        // 33 ms), or back to back with a period of 0.
        const auto period = std::chrono::milliseconds(argc > 3 ? std::atoi(argv[3]) : 33);
        std::vector<double> times;
        const auto begun = Clock::now();
        auto next = begun;
        while (quill::analysis_page(*app).scan) {
            while (Clock::now() < next && !w.repaint->asked.exchange(false))
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            next = Clock::now() + period;
            // The frame that collects the result draws the finished map: not a scan frame.
            const auto t = w.frame(*app);
            if (quill::analysis_page(*app).scan) times.push_back(ms(t));
        }
        const double wall = ms(Clock::now() - begun);
        w.frame(*app);
        std::printf("frame times in order (ms):");
        for (double t : times) std::printf(" %.1f", t);
        std::printf("\n");
        std::sort(times.begin(), times.end());
        auto pct = [&](double p) { return times.empty() ? 0.0 : times[std::min(times.size() - 1, std::size_t(p * times.size()))]; };
        std::printf("scan: %.3f s (as the status bar reports it), %llu files\n", quill::analysis_page(*app).scan_secs,
                    static_cast<unsigned long long>(app->analysis.tree ? app->analysis.tree->files : 0));
        std::printf("frames during the scan: %zu in %.3f s = %.1f frames/s (a frame asked every %lld ms)\n",
                    times.size(), wall / 1000.0, times.size() / (wall / 1000.0),
                    static_cast<long long>(period.count()));
        std::printf("frame time: median %.2f ms, 95th percentile %.2f ms, worst %.2f ms\n", pct(0.5), pct(0.95),
                    times.empty() ? 0.0 : times.back());
    } else {
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 2;
    }
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext();
    SDL_GL_DeleteContext(w.gl);
    SDL_DestroyWindow(w.window);
    SDL_Quit();
    // Workers may still run: leave without static destructors.
    std::fflush(stdout);
    std::_Exit(failures == 0 ? 0 : 1);
}
