// Draws the Storage Analysis page in a real OpenGL window under a virtual
// display and saves a PNG of the file manager above the map in each of its
// layouts, on a small project on disk: List with its share bars and a file
// greyed by a size filter, Icons, Columns with a file's details, and the
// folder tree:
//   browser_shots OUTPUT_FOLDER
#include <SDL.h>
#include <imgui.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/analysis/lifecycle.hpp"
#include "app/analysis/state.hpp"
#include "app/analysis/tree_change.hpp"
#include "app/app.hpp"
#include "app/browser/browser.hpp"
#include "app_shot_window.hpp"
#include "scan/scan.hpp"

namespace {

namespace fs = std::filesystem;

void write(const fs::path& p, std::size_t bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
}

void make_project(const fs::path& root) {
    for (int f = 1; f <= 12; ++f) write(root / "renders" / ("shot" + std::to_string(f) + ".exr"), 300'000 + 1000 * f);
    write(root / "plates" / "plate_a.dpx", 1'500'000);
    write(root / "notes" / "todo.txt", 120);
    write(root / "notes" / "brief.pdf", 300'000);
    write(root / "audio" / "mix.wav", 2'400'000);
    write(root / "edit" / "cut.mov", 5'000'000);
    write(root / "edit" / "cut.json", 2'000);
    write(root / "README.md", 4'000);
    write(root / "archive.zip", 900'000);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: browser_shots OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string out = argv[1];
    quill::shots::AppShotWindow w;
    if (!w.open()) return 1;
    int failures = 0;
    const fs::path dir = quill::shots::sample_root("quill-browser-shots-");
    const fs::path project = dir / "My Project";
    make_project(project);
    {
        auto app = quill::shots::analysis_app();
        quill::ScanOptions options;
        quill::ScanProgress progress;
        auto live = std::make_shared<quill::LiveNode>(project.string());
        auto tree = std::make_shared<const quill::ScanNode>(quill::scan_folder(project.string(), options, progress, live));
        quill::install_analysis(*app, quill::Analysis{.root_path = project.string(), .tree = tree, .ext_stats = quill::extension_stats(*tree), .scan_secs = 0.2f});
        // The folder box holds the folder scanned, as after typing it there.
        app->analysis.scan_text = project.string();
        auto shot = [&](const std::string& name) {
            w.settle(*app, std::chrono::milliseconds(600));
            if (!w.frame(*app, out + "/" + name)) ++failures, std::fprintf(stderr, "%s was not saved\n", name.c_str());
        };
        auto node = [&](const std::string& rel) { return *quill::tree_path_of(*app, project.string() + "/" + rel); };
        quill::Browser& b = app->browser;
        // List, by size, with a selection, and files under 5 kB greyed.
        w.settle(*app, std::chrono::milliseconds(300));
        quill::select_in_browser(*app, node("audio"));
        app->analysis.custom.filter.min_size = 5'000;
        shot("browser-list.png");
        app->analysis.custom.filter.min_size = 0;
        // Icons inside renders/, in name order.
        quill::go_to_node(*app, node("renders"));
        b.sort = quill::BrowserSort::Name;
        b.tab().layout = quill::BrowserLayout::Icons;
        quill::select_in_browser(*app, node("renders/shot2.exr"));
        shot("browser-icons.png");
        // Columns down to notes/ with a file's details.
        quill::go_to_node(*app, node("notes"));
        b.tab().layout = quill::BrowserLayout::Columns;
        quill::select_in_browser(*app, node("notes/brief.pdf"));
        shot("browser-columns.png");
        // The folder tree, from the top of the scan.
        quill::go_to_node(*app, *quill::tree_path_of(*app, project.string()));
        b.tab().layout = quill::BrowserLayout::Tree;
        app->analysis.expand_to_node(node("edit/cut.mov"));
        shot("browser-tree.png");
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return failures ? 1 : 0;
}
