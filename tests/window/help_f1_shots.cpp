// The manual as the program opens it, in a real OpenGL window under a
// virtual display: F1 pressed with the pointer over the start page, the
// scanning view, the map, a side-panel tab, a Files pane and the Transfers
// panel opens the page that part names, scrolled to its heading when the
// address has one; "sunburst" typed into the help window's search lists
// "views/sunburst.md" among its first three results; and a walk over every
// page of the book shows every picture (no "[alt]" stand-in). A PNG of
// each step is saved:
//   help_f1_shots OUTPUT_FOLDER
#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "app/analysis/lifecycle.hpp"
#include "app/analysis/side_tabs.hpp"
#include "app/analysis/state.hpp"
#include "app/app.hpp"
#include "app/help/window.hpp"
#include "app_shot_window.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quill;
using namespace std::chrono_literals;

void put(const fs::path& p, std::size_t bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
}

// A project of a few hundred files, one folder of which is held back while
// the scanning view is looked at.
void make_project(const fs::path& root) {
    for (int s = 1; s <= 6; ++s)
        for (int f = 1; f <= 40; ++f)
            put(root / "renders" / ("sh0" + std::to_string(s) + "0") / ("frame." + std::to_string(1000 + f) + ".exr"),
                20'000 + 300 * f);
    put(root / "held" / "late.mov", 2'000'000);
    put(root / "audio" / "mix.wav", 2'400'000);
    put(root / "edit" / "cut.mov", 5'000'000);
    put(root / "plates" / "plate_a.dpx", 1'500'000);
    put(root / "plates" / "copy" / "plate_a.dpx", 1'500'000);
}

struct Walk {
    shots::AppShotWindow& w;
    std::string out;
    shots::AppPage shown;
    int failures = 0;

    void frames(int n) {
        for (int i = 0; i < n; ++i) w.frame(shown);
    }
    void fail(const std::string& what) {
        ++failures;
        std::fprintf(stderr, "%s\n", what.c_str());
    }
    void shot(const std::string& name) {
        if (!w.frame(shown, out + "/" + name)) fail(name + " was not saved");
    }
    // A key pressed and let go with the pointer over the window (the frame
    // forgets its input after each frame).
    void key(gui::Key k, gui::Mods mods = gui::kNoMods) {
        w.input.pointer_inside = true;
        gui::feed_key(ImGui::GetIO(), w.input, k, true, mods);
        w.frame(shown);
        w.input.pointer_inside = true;
        gui::feed_key(ImGui::GetIO(), w.input, k, false, mods);
        w.frame(shown);
    }

    // F1 with the pointer at (x, y): the help window must open at
    // `address`, scrolled to the heading its anchor names (or to the top).
    void f1_over(App& app, float x, float y, const std::string& part, const std::string& address,
                 const std::string& picture) {
        app.help.open = false;
        w.input.pointer_inside = true;
        gui::feed_mouse_pos(ImGui::GetIO(), w.input, x, y);
        frames(3);
        key(gui::Key::F1);
        // The pointer leaves the help window's way, so that its frame draws
        // no hover.
        gui::feed_mouse_pos(ImGui::GetIO(), w.input, 4, 816);
        frames(4);
        const HelpState& help = app.help;
        const HelpLoc want = parse_help_address(address);
        if (!help.open || !help.current || *help.current != want) {
            fail("F1 over " + part + " opened " + (help.current ? help.current->page : std::string("nothing")) +
                 (help.current && help.current->anchor ? "#" + *help.current->anchor : std::string()) +
                 ", not " + address);
        } else if (want.anchor) {
            const auto heading = std::ranges::find_if(help.last_headings, [&](const auto& h) { return h.first == *want.anchor; });
            if (heading == help.last_headings.end()) fail(address + ": the heading was not drawn");
            else if (std::abs(heading->second.min_y - help.last_page_view.min_y) > 48)
                fail(address + ": the heading is " + std::to_string(heading->second.min_y - help.last_page_view.min_y) +
                     " points below the top of the page view");
        } else if (!help.last_headings.empty() && help.last_headings.front().second.min_y > help.last_page_view.min_y + 48) {
            fail(address + ": the page is not at its top");
        }
        std::printf("F1 over %s: %s\n", part.c_str(), address.c_str());
        shot(picture);
    }
};

void image_sources(const Blocks& blocks, std::vector<std::string>& out) {
    for (const Block& b : blocks) {
        if (b.kind == BlockKind::Image) out.push_back(b.source);
        for (const auto& item : b.items) image_sources(item, out);
        image_sources(b.blocks, out);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: help_f1_shots OUTPUT_FOLDER\n");
        return 2;
    }
    shots::AppShotWindow w;
    if (!w.open()) return 1;
    Walk walk{w, argv[1]};
    const fs::path dir = fs::temp_directory_path() / ("quill-help-f1-" + std::to_string(::getpid()));
    const fs::path project = dir / "My Project";
    make_project(project);
    {
        auto app = shots::analysis_app();
        walk.shown.app = app.get();
        // The start page, once the drive list is in.
        for (int i = 0; i < 600 && analysis_page(*app).drive_job; ++i) {
            walk.frames(1);
            std::this_thread::sleep_for(5ms);
        }
        walk.f1_over(*app, 640, 400, "the start page", "getting-started/scanning.md", "f1-start-page.png");

        // The scanning view, while one folder is held back.
        auto release = std::make_shared<std::atomic<bool>>(false);
        shots::hold_listing(*app, (project / "held").string(), release, 20s);
        app->help.open = false;
        app->analysis.scan_text = project.string();
        start_scan(*app);
        walk.frames(10);
        if (!analysis_page(*app).scan) walk.fail("the scan ended before F1");
        walk.f1_over(*app, 640, 400, "the scanning view", "getting-started/scanning.md#while-it-scans", "f1-scanning.png");
        release->store(true);
        app->help.open = false;
        for (int i = 0; i < 2000 && analysis_page(*app).scan; ++i) walk.frames(1);
        w.settle(*app, 800ms);

        // The map and a side-panel tab of the finished analysis.
        if (ImGuiWindow* map = shots::drawn_window("##panel-map")) {
            const Rect r = shots::window_rect(map);
            walk.f1_over(*app, (r.min_x + r.max_x) / 2, (r.min_y + r.max_y) / 2, "the map", "views/treemap-navigation.md",
                         "f1-map.png");
        } else {
            walk.fail("no map");
        }
        analysis_page(*app).side_tab = SideTab::Duplicates;
        app->help.open = false;
        walk.frames(3);
        if (ImGuiWindow* side = shots::drawn_window("##panel-exts")) {
            const Rect r = shots::window_rect(side);
            walk.f1_over(*app, (r.min_x + r.max_x) / 2, (r.min_y + r.max_y) / 2, "the Duplicates tab",
                         "analysis/duplicates.md", "f1-side-tab.png");
        } else {
            walk.fail("no side panel");
        }

        // A Files pane, then the Transfers panel below it.
        app->help.open = false;
        app->switch_workspace(Workspace::Files);
        app->files.network_listing_started = true;
        app->files.go_to(Location::folder(project.string()));
        walk.frames(20);
        walk.f1_over(*app, 700, 300, "a Files pane", "views/file-manager.md", "f1-files-pane.png");
        app->help.open = false;
        app->transfers.open = true;
        walk.frames(4);
        walk.f1_over(*app, 700, 760, "the Transfers panel", "views/remote.md#transfers", "f1-transfers.png");

        // "sunburst" typed into the help window's search box.
        app->help.focus_search = true;
        walk.frames(2);
        gui::feed_text(ImGui::GetIO(), w.input, "sunburst");
        walk.frames(4);
        std::vector<std::string> results;
        for (const DrawnPiece& row : app->help.last_side) results.push_back(row.text);
        std::printf("search \"%s\": %zu results, first %s\n", app->help.search.c_str(), results.size(),
                    results.empty() ? "none" : results.front().c_str());
        if (app->help.search != "sunburst") walk.fail("the search box holds \"" + app->help.search + "\"");
        const auto top = results.begin() + std::min<std::size_t>(3, results.size());
        if (std::find(results.begin(), top, "views/sunburst.md") == top)
            walk.fail("views/sunburst.md is not among the first three results");
        walk.shot("help-search-sunburst.png");
        app->help.search.clear();

        // Every page in the book's reading order: each picture it refers to
        // drawn as a picture, none as its "[alt]" stand-in.
        const HelpBook& book = help_book(app->help);
        std::set<std::string> pictures_shown;
        std::size_t pages = 0;
        for (const std::string& path : book.reading_order) {
            help_open_page(app->help, path);
            walk.frames(3);
            const HelpPage* page = book.page(path);
            if (!page) {
                walk.fail(path + " is not in the book");
                continue;
            }
            ++pages;
            std::vector<std::string> sources;
            image_sources(page->blocks, sources);
            std::size_t drawn = 0;
            for (const DrawnPiece& d : app->help.last_drawn) {
                if (d.text.starts_with("images/")) {
                    ++drawn;
                    pictures_shown.insert(d.text);
                } else if (d.text.size() > 2 && d.text.front() == '[' && d.text.back() == ']') {
                    walk.fail(path + " shows " + d.text + " in place of a picture");
                }
            }
            if (drawn != sources.size())
                walk.fail(path + " draws " + std::to_string(drawn) + " of its " + std::to_string(sources.size()) +
                          " pictures");
            if (path == "views/remote.md") walk.shot("help-walk-remote.png");
        }
        for (const auto& [path, picture] : app->help.pictures.entries)
            if (!picture.present) walk.fail(path + " did not load");
        std::printf("walked %zu pages, %zu pictures shown of %zu in the book\n", pages, pictures_shown.size(),
                    book.pictures.size());
        if (pictures_shown.size() != book.pictures.size()) walk.fail("not every picture of the book was shown");
        walk.shown.app = nullptr;
        app.reset();
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    w.close_and_exit(walk.failures == 0 ? 0 : 1);
}
