// Draws the Storage Analysis page on a generated tree in a real OpenGL
// window under a virtual display and saves PNGs of the filter bar at work:
// "*.exr, !*_tmp*" highlighted on the unchanged map, the same pattern with
// Show matches only, and the map coloured by age with its legend:
//   filter_shots OUTPUT_FOLDER
#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

#include "app/analysis/filter_job.hpp"
#include "app/analysis/lifecycle.hpp"
#include "app/analysis/state.hpp"
#include "app/app.hpp"
#include "app_shot_window.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Twelve shots of renders (frames, some of them temporary), plates, audio
// and notes, their files changed from today to twelve years ago.
std::shared_ptr<const quill::ScanNode> generated_tree() {
    using quill::ScanNode;
    const std::int64_t now = std::time(nullptr);
    const std::int64_t day = 86400;
    const std::int64_t ages[] = {0, 3 * day, 20 * day, 200 * day, 2 * 365 * day, 12 * 365 * day};
    ScanNode root;
    root.name = "Film";
    root.is_dir = true;
    for (int s = 0; s < 12; ++s) {
        ScanNode shot;
        shot.name = "shot" + std::to_string(10 * (s + 1));
        shot.is_dir = true;
        for (int f = 0; f < 60; ++f) {
            const char* kinds[] = {".exr", "_tmp.exr", ".mov", ".wav", ".txt", ".psd"};
            const int k = (s + f) % 6;
            ScanNode file;
            file.name = shot.name + "_comp." + std::to_string(1001 + f) + kinds[k];
            file.size = static_cast<std::uint64_t>(200'000 + 37'000 * ((s * 60 + f * 7) % 40)) * (k == 2 ? 4 : 1);
            file.files = 1;
            file.newest = now - ages[(s / 2 + f % 2) % 6] - f;
            shot.children.push_back(std::move(file));
        }
        quill::sort_children(shot.children);
        for (const ScanNode& c : shot.children) {
            shot.size += c.size;
            shot.files += 1;
            shot.newest = std::max(shot.newest, c.newest);
        }
        root.children.push_back(std::move(shot));
    }
    quill::sort_children(root.children);
    for (const ScanNode& c : root.children) {
        root.size += c.size;
        root.files += c.files;
        root.newest = std::max(root.newest, c.newest);
    }
    return std::make_shared<const ScanNode>(std::move(root));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: filter_shots OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string out = argv[1];
    quill::shots::AppShotWindow w;
    if (!w.open()) return 1;
    int failures = 0;
    auto shot = [&](quill::App& app, const std::string& name) {
        if (!w.frame(app, out + "/" + name)) ++failures, std::fprintf(stderr, "%s was not saved\n", name.c_str());
    };
    // Frames for a while, so that the job ends and the tiles are built.
    auto settle = [&](quill::App& app) {
        const auto start = Clock::now();
        while (Clock::now() - start < std::chrono::milliseconds(1500)) {
            w.frame(app);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    {
        auto app = quill::shots::analysis_app();
        auto tree = generated_tree();
        quill::install_analysis(*app, quill::Analysis{.root_path = "/home/alex/Film", .tree = tree, .ext_stats = quill::extension_stats(*tree), .scan_secs = 1.0f});
        app->analysis.scan_text = "/home/alex/Film";  // the folder box holds the folder scanned
        quill::AnalysisPage& page = quill::analysis_page(*app);
        quill::set_custom_filter(page.custom, "*.exr, !*_tmp*");
        settle(*app);
        shot(*app, "filter-highlight.png");
        const bool counted = quill::highlight_current(page, page.custom.filter);
        std::printf("highlight: %s\n", counted && page.filter_work.match_count
                                           ? (std::to_string(page.filter_work.match_count->files) + " files").c_str()
                                           : "(not counted)");
        if (!counted) ++failures;
        page.custom.prefs.mode = quill::FilterMode::Only;
        settle(*app);
        shot(*app, "filter-only.png");
        std::printf("only: %s\n", page.view.filtered ? (std::to_string(page.view.filtered->tree->files) + " files").c_str()
                                                : "(no view)");
        if (!page.view.filtered) ++failures;
        quill::clear_all_filters(page.custom);
        page.custom.show_request = false;
        page.colour_mode = quill::ColourMode::Age;
        ++page.view_generation;
        settle(*app);
        shot(*app, "colour-age.png");
        // The same in the light theme: the labels take their colour from
        // their tiles in both.
        app->settings.theme = quill::Theme::Light;
        settle(*app);
        shot(*app, "colour-age-light.png");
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
