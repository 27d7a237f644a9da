// The side panel on a scanned tree, through whole interface frames of the
// application run headless at a 60 Hz pace.
//
//   bench_analysis_side_tabs dupes FOLDER
//       clicks "🔍 Find duplicates" and waits for the rows; prints the groups
//       (one path a line, a blank line after each group) on standard output
//       and the figures on standard error.
//   bench_analysis_side_tabs tree FOLDER
//       whether the File types rows and the root's Sizes histogram are
//       drawn by the second frame after the tree is installed, the longest
//       frame while the folder in view changes with the Sizes tab open, and
//       while a snapshot of the tree is saved.
//
// Figures are "name value" lines (milliseconds, seconds or 0/1).
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/analysis/lifecycle.hpp"
#include "app/analysis/side_tabs.hpp"
#include "app/app.hpp"
#include "gui/fonts.hpp"
#include "gui/harness.hpp"
#include "scan/scan.hpp"

using namespace quill;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One frame, then the rest of its 16.7 ms; gives how long the frame took.
double paced_frame(gui::Harness& h) {
    const auto t = Clock::now();
    h.frame();
    const auto took = Clock::now() - t;
    std::this_thread::sleep_for(std::chrono::microseconds(16'667) - std::min(took, Clock::duration(std::chrono::microseconds(16'667))));
    return ms(took);
}

// Where an item of the side panel was drawn, by its label.
std::optional<ImVec2> side_item(gui::Harness& h, const std::string& label) {
    ImGui::SetCurrentContext(h.context());
    for (ImGuiWindow* w : h.context()->Windows) {
        if (std::string_view(w->Name).find("side-body_") == std::string_view::npos || !w->WasActive) continue;
        const ImGuiID id = ImHashStr(label.c_str(), 0, w->ID);
        ImGui::SetFocusID(id, w);
        h.frame();
        if (h.context()->NavId != id || !h.context()->NavIdIsAlive) return std::nullopt;
        const ImRect r = ImGui::WindowRectRelToAbs(w, w->NavRectRel[ImGuiNavLayer_Main]);
        return ImVec2((r.Min.x + r.Max.x) / 2, (r.Min.y + r.Max.y) / 2);
    }
    return std::nullopt;
}

std::unique_ptr<App> analysis_of(gui::Harness& h, const std::string& folder) {
    ScanOptions options;
    options.one_file_system = true;
    ScanProgress progress;
    const auto start = Clock::now();
    auto tree = std::make_shared<const ScanNode>(scan_folder(folder, options, progress, std::make_shared<LiveNode>(folder)));
    std::fprintf(stderr, "scan_secs %.3f\n", ms(Clock::now() - start) / 1000);
    auto app = App::create(AppStart{});
    app->admin.prompt_pending = false;
    app->switch_workspace(Workspace::Analysis);
    h.set_app(app.get());
    h.frames(2);
    install_analysis(*app, Analysis{.root_path = folder, .tree = tree, .ext_stats = extension_stats(*tree)});
    std::fprintf(stderr, "files %llu\n", static_cast<unsigned long long>(tree->files));
    return app;
}

int dupes(const std::string& folder) {
    gui::Harness h;
    auto app = analysis_of(h, folder);
    app->analysis.side_tab = SideTab::Duplicates;
    app->analysis.dupe_min_size = 1;
    h.frames(3);
    auto at = side_item(h, gui::label("\U0001F50D Find duplicates"));
    if (!at) {
        std::fprintf(stderr, "the Find duplicates button was not drawn\n");
        return 1;
    }
    // The click: hover, press, release, each a paced frame.
    double click_longest = 0;
    h.move_mouse(at->x, at->y);
    click_longest = std::max(click_longest, paced_frame(h));
    const auto start = Clock::now();
    h.click(at->x, at->y);  // three frames
    click_longest = std::max(click_longest, ms(Clock::now() - start) / 3);
    double longest = 0;
    while (!app->analysis.side.dupes_searched && Clock::now() - start < std::chrono::minutes(10))
        longest = std::max(longest, paced_frame(h));
    longest = std::max(longest, paced_frame(h));  // the rows drawn
    const double secs = ms(Clock::now() - start) / 1000;
    for (const DupeGroup& g : app->analysis.side.dupe_groups) {
        for (const DupeFile& f : g.files) std::printf("%s\n", f.path.c_str());
        std::printf("\n");
    }
    std::fprintf(stderr, "search_secs %.3f\nclick_frame_ms %.2f\nlongest_frame_ms %.2f\ngroups %zu\n", secs,
                 click_longest, longest, app->analysis.side.dupe_groups.size());
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}

int tree(const std::string& folder) {
    gui::Harness h;
    auto app = analysis_of(h, folder);
    AnalysisPage& page = app->analysis;
    // The two frames after the install: File types rows and the root's
    // histogram (the Sizes tab is drawn in the second to show it).
    page.side_tab = SideTab::FileTypes;
    const double first = paced_frame(h);
    page.side_tab = SideTab::Sizes;
    const double second = paced_frame(h);
    const bool rows = !page.current.ext_stats.empty();
    const bool histogram = page.side.size_hist && page.side.size_hist->buckets && page.side.size_hist->key.focus.empty();
    std::printf("install_frame1_ms %.2f\ninstall_frame2_ms %.2f\nfile_type_rows_by_frame2 %d\nhistogram_by_frame2 %d\n", first,
                second, rows ? 1 : 0, histogram ? 1 : 0);
    // The folder in view changes, into each subfolder of the root and back
    // a few frames each: with the Sizes tab open, and for comparison with
    // the File types tab (the map's own share of those frames).
    auto focus_walk = [&](SideTab tab, int& counting) {
        page.side_tab = tab;
        double longest = 0;
        for (std::uint32_t i = 0; i < std::min<std::size_t>(page.current.tree->children.size(), 40); ++i) {
            if (!page.current.tree->children[i].is_dir) continue;
            page.view.focus = NodePath{i};
            for (int f = 0; f < 4; ++f) {
                longest = std::max(longest, paced_frame(h));
                if (page.side.size_hist && !page.side.size_hist->buckets) ++counting;
            }
            page.view.focus.clear();
            for (int f = 0; f < 2; ++f) longest = std::max(longest, paced_frame(h));
        }
        return longest;
    };
    int counting_frames = 0, unused = 0;
    const double focus_sizes = focus_walk(SideTab::Sizes, counting_frames);
    const double focus_types = focus_walk(SideTab::FileTypes, unused);
    std::printf("focus_longest_frame_ms %.2f\nfocus_longest_frame_file_types_ms %.2f\nframes_counting %d\n", focus_sizes,
                focus_types, counting_frames);
    // A snapshot saved while the window draws.
    const std::string file = (std::filesystem::temp_directory_path() / "quill-side-bench.vnsnap").string();
    page.side_tab = SideTab::Changes;
    page.side.snapshot_message.reset();
    const auto start = Clock::now();
    save_snapshot_to(*app, file);
    double save_longest = 0;
    int frames = 0;
    while (!page.side.snapshot_message && Clock::now() - start < std::chrono::minutes(5)) {
        save_longest = std::max(save_longest, paced_frame(h));
        ++frames;
    }
    std::printf("save_secs %.3f\nsave_frames %d\nsave_longest_frame_ms %.2f\nsave_message %s\n", ms(Clock::now() - start) / 1000,
                frames, save_longest, page.side.snapshot_message ? page.side.snapshot_message->c_str() : "(none)");
    std::error_code ec;
    std::filesystem::remove(file, ec);
    std::fflush(stdout);
    std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_analysis_side_tabs dupes|tree FOLDER\n");
        return 2;
    }
    const std::string mode = argv[1];
    if (mode == "dupes") return dupes(argv[2]);
    if (mode == "tree") return tree(argv[2]);
    std::fprintf(stderr, "unknown mode %s\n", argv[1]);
    return 2;
}
