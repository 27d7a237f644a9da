// Draws one Files pane over a generated folder in a real OpenGL window
// under a virtual display, once in each layout after clicking its layout
// button in the status line, and saves PNGs:
//   file_list_shots OUTPUT_FOLDER
// files-list-details.png, -icons, -columns and -gallery; also
// files-list-narrow.png (Details in a 480-wide window: Type and Date left
// out) and files-list-empty.png (an empty folder).
#include <SDL.h>
#include <imgui.h>

#include <sys/time.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/app.hpp"
#include "file_list_shots.hpp"

namespace {

namespace fs = std::filesystem;

void put(const fs::path& p, std::size_t bytes, std::int64_t mtime) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
    const timeval times[2] = {{mtime, 0}, {mtime, 0}};
    ::utimes(p.c_str(), times);
}

// A folder three levels down with subfolders, pictures, a numbered
// sequence, hidden files, a long name and one that isn't UTF-8.
fs::path make_folder(const fs::path& root) {
    const fs::path here = root / "projects" / "film" / "shots";
    const std::int64_t t = 1760000000;
    for (const char* d : {"plates", "renders", "comp", "reference"}) fs::create_directories(here / d);
    for (int i = 0; i < 6; ++i) put(here / "renders" / ("beauty_v" + std::to_string(i) + ".exr"), 4096 * (i + 1), t);
    put(here / "poster.png", 2 * 1024 * 1024, t - 86400);
    put(here / "storyboard.jpg", 740 * 1024, t - 3 * 86400);
    put(here / "notes.txt", 1536, t - 3600);
    put(here / "edit.mov", 48 * 1024 * 1024, t - 7200);
    put(here / "budget.pdf", 90 * 1024, t - 40 * 86400);
    put(here / "scene.blend", 12 * 1024 * 1024, t - 12 * 86400);
    put(here / "tools.zip", 5 * 1024 * 1024, t - 300 * 86400);
    for (int f = 1001; f <= 1048; ++f) put(here / ("shot_010." + std::to_string(f) + ".dpx"), 12000, t - 600);
    put(here / ".cache", 10, t);
    put(here / std::string("caf\xe9-latin1.txt"), 200, t);
    put(here / (std::string("a_very_long_name_") + std::string(200, 'x') + ".txt"), 10, t);
    fs::create_directories(root / "empty");
    return here;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: file_list_shots OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string out = argv[1];
    quill::shots::AppShotWindow w;
    if (!w.open()) return 1;
    const fs::path root = fs::temp_directory_path() / ("quill-file-list-shots-" + std::to_string(::getpid()));
    const fs::path folder = make_folder(root);

    auto app = quill::shots::files_app();
    app->files.go_to(quill::Location::folder(folder.string()));
    quill::shots::PaneApp pane(*app);
    for (int i = 0; i < 60; ++i) w.frame(pane);

    const char* names[] = {"details", "icons", "columns", "gallery"};
    bool ok = true;
    for (int i = 0; i < 4; ++i) {
        const ImVec2 b = quill::shots::layout_button(i, quill::shots::kWidth, quill::shots::kHeight);
        quill::shots::click_at(w, pane, b.x, b.y);
        if (i == 0) quill::shots::click_at(w, pane, 300, 26 + 26 * 2 + 13);  // select a row
        if (i == 2) {
            // Focus the "renders" folder, whose contents show at the right.
            auto& tab = app->files.tab();
            tab.selection = {"renders"};
            tab.focused_name = "renders";
        }
        ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        for (int f = 0; f < 30; ++f) w.frame(pane);
        ok = w.frame(pane, out + "/files-list-" + names[i] + ".png") && ok;
    }

    // Details in a narrow window, then an empty folder.
    quill::shots::click_at(w, pane, quill::shots::layout_button(0, 1280, 820).x, quill::shots::layout_button(0, 1280, 820).y);
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    w.width = 480;
    w.height = 400;
    for (int f = 0; f < 30; ++f) w.frame(pane);
    ok = w.frame(pane, out + "/files-list-narrow.png") && ok;
    w.width = quill::shots::kWidth;
    w.height = quill::shots::kHeight;
    app->files.go_to(quill::Location::folder((root / "empty").string()));
    for (int f = 0; f < 60; ++f) w.frame(pane);
    ok = w.frame(pane, out + "/files-list-empty.png") && ok;

    std::error_code ec;
    fs::remove_all(root, ec);
    std::_Exit(ok ? 0 : 1);
}
