// Draws the Storage Analysis page in a real OpenGL window under a virtual
// display and saves PNGs of what long paths do to it: a scan of a folder
// more than 800 characters deep, reading a folder deeper still, without the
// live tree and with it, and once Cancel was clicked; then a finished
// analysis with the pointer resting on the map, its entry described in the
// status bar:
//   scanning_view_shots OUTPUT_FOLDER
#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "app/app.hpp"
#include "app/analysis/lifecycle.hpp"
#include "app/analysis/state.hpp"
#include "app_shot_window.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A fresh temporary folder with a few files and, four folders of 200
// characters down, the deep folder. Removed when it goes.
struct Sample {
    fs::path root, deep;
    Sample() {
        std::random_device rd;
        root = fs::temp_directory_path() / ("quill-scanning-shots-" + std::to_string(rd()) + std::to_string(rd()));
        deep = root;
        for (char c : std::string("abcd")) deep /= std::string(200, c);
        fs::create_directories(deep);
        const char* kinds[] = {".jpg", ".txt", ".mp4", ".log"};
        for (int d = 0; d < 12; ++d) {
            const fs::path folder = root / ("project-" + std::to_string(d));
            fs::create_directories(folder);
            for (int f = 0; f < 20; ++f)
                std::ofstream(folder / ("file-" + std::to_string(f) + kinds[(d + f) % 4]), std::ios::binary)
                    << std::string(512 + 211 * ((d * 20 + f) % 50), 'x');
        }
    }
    ~Sample() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: scanning_view_shots OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string out = argv[1];
    quill::shots::AppShotWindow w;
    if (!w.open()) return 1;
    int failures = 0;
    auto shot = [&](quill::App& app, const std::string& name) {
        if (!w.frame(app, out + "/" + name)) ++failures, std::fprintf(stderr, "%s was not saved\n", name.c_str());
    };
    {
        Sample sample;
        auto app = quill::shots::analysis_app();
        // The deep folder's listing waits until its pictures are taken.
        auto release = std::make_shared<std::atomic<bool>>(false);
        quill::shots::hold_listing(*app, sample.deep.string(), release, std::chrono::seconds(20));
        for (int i = 0; i < 3; ++i) w.frame(*app);
        // The scan of the deep folder, reading a folder deeper still.
        app->analysis.scan_text = sample.deep.string();
        quill::start_scan(*app);
        const auto& scan = quill::analysis_page(*app).scan;
        {
            std::lock_guard g(scan->progress->path_lock);
            scan->progress->current_path = (sample.deep / std::string(150, 'e') / "the-end").string();
        }
        app->settings.live_tree = false;
        for (int i = 0; i < 3; ++i) w.frame(*app);
        shot(*app, "scanning-block-long-path.png");
        app->settings.live_tree = true;
        for (int i = 0; i < 3; ++i) w.frame(*app);
        shot(*app, "scanning-live-long-path.png");
        scan->progress->cancel.store(true);
        for (int i = 0; i < 3; ++i) w.frame(*app);
        shot(*app, "scanning-live-cancelling.png");
        release->store(true);
        while (quill::analysis_page(*app).scan) w.frame(*app);
        // A finished analysis with the pointer on the map, once its tiles
        // are built.
        app->analysis.scan_text = sample.root.string();
        quill::start_scan(*app);
        while (quill::analysis_page(*app).scan) w.frame(*app);
        ImGui::GetIO().MousePos = ImVec2(300, 600);
        const auto finished = Clock::now();
        while (Clock::now() - finished < std::chrono::milliseconds(1500)) {
            w.frame(*app);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        shot(*app, "analysis-status-hover.png");
        std::printf("status: %s\n", app->analysis.treemap.hover_text ? app->analysis.treemap.hover_text->c_str() : "(none)");
        if (!app->analysis.treemap.hover_text) ++failures;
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
