// Draws the Storage Analysis page in a real OpenGL window under a virtual
// display and saves what it shows as PNGs, or times its frames during a
// scan:
//   analysis_shots shots OUTPUT_FOLDER [FOLDER] start page, scan in progress, finished
//                                               (of a small generated tree without FOLDER),
//                                               then the analysis in windows of 1280 × 820,
//                                               1000 × 700, 999 × 700 and 700 × 450 (and the
//                                               light theme at 1000 × 700 and 700 × 450), one
//                                               folder opened on the map, the
//                                               drive window, and the settings window in the
//                                               small window
//   analysis_shots frames FOLDER [PERIOD_MS]    frame times while FOLDER is scanned
#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <imgui_internal.h>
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

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/analysis/lifecycle.hpp"
#include "app/analysis/side_tabs.hpp"
#include "app/analysis/state.hpp"
#include "app/analysis/tree_change.hpp"
#include "app/analysis/tree_row.hpp"
#include "app/browser/browser.hpp"
#include "gui/fonts.hpp"
#include "gui/frame.hpp"
#include "gui/shell.hpp"
#include "gui/window.hpp"
#include "platform/listing.hpp"
#include "app_shot_window.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// One frame of the application, saved as `file` when asked; a failed save
// is said on the error stream.
struct Window : quill::shots::AppShotWindow {
    std::chrono::nanoseconds frame(quill::App& app, bool save_as = false, const std::string& file = {}) {
        if (!AppShotWindow::frame(app, save_as ? file : std::string()))
            std::fprintf(stderr, "%s was not saved\n", file.c_str());
        return last_frame;
    }
};

// A small tree of a few thousand files, "Projects" in a folder of its own, with
// one folder, "held", whose listing the shots hold back so that the scan is
// still running for its picture. Removed when it goes.
struct SampleTree {
    std::filesystem::path home;  // the folder the tree is made in
    std::filesystem::path root;
    std::filesystem::path held;
    std::filesystem::path locked;  // its listing is refused, as for a folder we may not open
    SampleTree() {
        namespace fs = std::filesystem;
        home = quill::shots::sample_root("quill-analysis-shots-");
        root = home / "Projects";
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
        locked = root / "locked";
        fs::create_directories(locked);
        std::ofstream(locked / "secret.bin", std::ios::binary) << std::string(4096, 'x');
    }
    ~SampleTree() {
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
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
            quill::analysis_page(*app).adjust_options = [held = sample->held.string(), locked = sample->locked.string(),
                                                         release](quill::ScanOptions& o) {
                o.lister = [held, locked, release](const std::string& p) -> quill::Result<quill::platform::FolderListing> {
                    if (p == locked) return quill::fail("Permission denied.");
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
        {
            const quill::Theme theme = app->settings.theme;
            app->settings.theme = quill::Theme::Light;
            w.frame(*app);
            w.frame(*app, true, out + "/analysis-start-page-light.png");
            app->settings.theme = theme;
            w.frame(*app);
        }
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
        // The same analysis in smaller windows, each drawn until its panels
        // and tiles have settled.
        auto settle = [&](int width, int height) {
            w.width = width;
            w.height = height;
            const auto begun = Clock::now();
            while (Clock::now() - begun < std::chrono::milliseconds(700)) {
                w.frame(*app);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        };
        const std::pair<int, int> sizes[] = {{1280, 820}, {1000, 700}, {999, 700}, {700, 450}};
        for (auto [width, height] : sizes) {
            settle(width, height);
            w.frame(*app, true, fmt::format("{}/analysis-{}x{}.png", out, width, height));
        }
        // The folder whose listing was refused, first by name in the list
        // (both themes), then in the tree.
        if (sample) {
            const quill::BrowserSort sort = app->browser.sort;
            const quill::Theme was = app->settings.theme;
            app->browser.sort = quill::BrowserSort::Name;
            settle(1280, 820);
            w.frame(*app, true, out + "/analysis-unreadable-list-1280x820.png");
            app->settings.theme = quill::Theme::Light;
            settle(1280, 820);
            w.frame(*app, true, out + "/analysis-unreadable-list-light-1280x820.png");
            app->settings.theme = was;
            app->browser.tab().layout = quill::BrowserLayout::Tree;
            quill::pick_tree_sort(quill::analysis_page(*app), quill::TreeSort::Name);
            settle(1280, 820);
            w.frame(*app, true, out + "/analysis-unreadable-tree-1280x820.png");
            quill::pick_tree_sort(quill::analysis_page(*app), quill::TreeSort::Size);
            app->browser.tab().layout = quill::BrowserLayout::List;
            app->browser.sort = sort;
            // One project's folder opened, as a double-click on its tile
            // does: the map holds only its files.
            quill::go_to_node(*app, *quill::tree_path_of(*app, (sample->root / "project-7").string()));
            settle(1280, 820);
            w.frame(*app, true, out + "/analysis-zoomed-1280x820.png");
            quill::go_to_node(*app, *quill::tree_path_of(*app, sample->root.string()));
        }
        // The light theme over the same page.
        const quill::Theme theme = app->settings.theme;
        app->settings.theme = quill::Theme::Light;
        settle(1000, 700);
        w.frame(*app, true, out + "/analysis-light-1000x700.png");
        settle(700, 450);
        w.frame(*app, true, out + "/analysis-light-700x450.png");
        app->settings.theme = theme;
        // The status bar with a finished job's Undo and dismiss buttons,
        // compared with a snapshot where every file was smaller, and the
        // pointer on a tile of the map: the hover's "was" and the buttons
        // stay on the bar's one row, in both themes and both sizes.
        {
            quill::AnalysisPage& page = quill::analysis_page(*app);
            quill::Snapshot older{page.current.root_path, 0, *page.current.tree};
            auto shrink = [](auto& self, quill::ScanNode& n) -> void {
                if (!n.is_dir) n.size = n.size / 2;
                for (quill::ScanNode& c : n.children) self(self, c);
            };
            shrink(shrink, older.tree);
            page.side.snapshot = std::move(older);
            quill::apply_snapshot_compare(*app);
            app->ops.status = quill::StatusMessage{"Moved 3 items to the Trash.", false, true};
            app->ops.undo_list.push_back(quill::UndoRecord{"Trash of 3 items", {}});
            for (const quill::Theme look : {quill::Theme::Dark, quill::Theme::Light}) {
                app->settings.theme = look;
                for (auto [width, height] : {std::pair{1280, 820}, std::pair{700, 450}}) {
                    settle(width, height);
                    ImGuiWindow* map = ImGui::FindWindowByName("##panel-map");
                    if (!map) {
                        ++failures, std::fprintf(stderr, "no map at %dx%d\n", width, height);
                        continue;
                    }
                    ImGui::GetIO().MousePos = ImVec2(map->Pos.x + map->Size.x * 0.3f, map->Pos.y + map->Size.y * 0.4f);
                    settle(width, height);
                    const auto& hover = page.treemap.hover_text;
                    if (!hover || hover->find("was ") == std::string::npos)
                        ++failures, std::fprintf(stderr, "no change in the hover at %dx%d: %s\n", width, height,
                                                 hover ? hover->c_str() : "(none)");
                    const ImGuiWindow* bar = ImGui::FindWindowByName("##panel-status");
                    if (!bar || bar->DC.CursorMaxPos.y > bar->Pos.y + bar->Size.y - 1)
                        ++failures, std::fprintf(stderr, "the status bar's row runs out of it at %dx%d\n", width, height);
                    w.frame(*app, true,
                            fmt::format("{}/analysis-status-undo-{}-{}x{}.png", out,
                                        look == quill::Theme::Light ? "light" : "dark", width, height));
                }
            }
            app->settings.theme = theme;
            ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
            app->ops.status.reset();
            page.side.snapshot.reset();
            quill::apply_snapshot_compare(*app);
        }
        // The drive window, as "Drives…" opens it, once the drives are listed.
        for (auto [width, height] : {sizes[0], sizes[3]}) {
            app->analysis.drive_picker_open = true;
            quill::refresh_drives(*app);
            for (int i = 0; i < 600 && quill::analysis_page(*app).drive_job; ++i) {
                w.frame(*app);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            settle(width, height);
            w.frame(*app, true, fmt::format("{}/analysis-drive-picker-{}x{}.png", out, width, height));
            app->analysis.drive_picker_open = false;
        }
        // The settings window, left at the lower right of the large window,
        // then seen in the small one.
        settle(1280, 820);
        app->settings_window.open_from(app->settings);
        settle(1280, 820);
        ImGui::SetWindowPos("Settings", ImVec2(690, 330));
        settle(1280, 820);
        w.frame(*app, true, out + "/analysis-settings-1280x820.png");
        settle(700, 450);
        w.frame(*app, true, out + "/analysis-settings-700x450.png");
        app->settings_window.open = false;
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
        std::printf("scan: %.3f s (as the status bar reports it), %llu files\n", quill::analysis_page(*app).current.scan_secs,
                    static_cast<unsigned long long>(app->analysis.current.tree ? app->analysis.current.tree->files : 0));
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
