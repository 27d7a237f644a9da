// Headless frames of a window that shows nothing new, with the sidebar's
// saved lists long against short: 500,000 favourites in the Files
// workspace against 10, and 100,000 saved sites (listed under Network &
// Remote in the Files workspace, under Sites in the Remote workspace)
// against 10; the favourites also with a folder of 40 subfolders shown. The pointer moves over the list between frames, as an idle
// window repaints on a pointer move.
//
//   bench_sidebar WORK_DIR [FAVOURITES [SITES [FRAMES]]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "gui/harness.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::vector<quill::FavGroup> favourites(std::size_t count) {
    quill::FavGroup group{"Favourites", {}, false};
    group.items.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        group.items.push_back(quill::Fav{i % 5 ? "" : "Label " + std::to_string(i),
                                         "/bench/projects/folder" + std::to_string(i / 1000) + "/item" + std::to_string(i)});
    return {std::move(group)};
}

std::vector<quill::SavedSite> sites(std::size_t count) {
    std::vector<quill::SavedSite> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i].name = "site " + std::to_string(i);
        out[i].url = "sftp://user@host" + std::to_string(i) + ".example/srv";
        out[i].group = i % 3 ? "" : "Clients/Group " + std::to_string(i % 40);
        out[i].favourite = i % 50 == 0;
    }
    return out;
}

double frame_ms(quill::Workspace workspace, std::size_t favs, std::size_t site_count, int frames,
                const std::string& folder = {}) {
    quill::gui::Harness h;
    auto app = quill::App::create(quill::AppStart{});
    app->switch_workspace(workspace);
    app->files.network_listing_started = true;
    if (!folder.empty()) app->files.go_to(quill::Location::folder(folder));
    app->files.prefs.favourites = favourites(favs);
    app->files.prefs.sites = sites(site_count);
    h.set_app(app.get());
    h.frames(30);  // a folder read and arranged
    std::vector<double> times;
    for (int i = 0; i < frames; ++i) {
        h.move_mouse(700 + static_cast<float>(i % 50), 400);
        const auto start = Clock::now();
        h.frame();
        times.push_back(ms_since(start));
    }
    return median(times);
}

// The same frames with the long list and with a short one.
void report(const char* what, quill::Workspace workspace, std::size_t favs, std::size_t site_count, std::size_t few,
            int frames, const std::string& folder = {}) {
    const double short_lists = frame_ms(workspace, std::min(favs, few), std::min(site_count, few), frames, folder);
    const double long_lists = frame_ms(workspace, favs, site_count, frames, folder);
    std::printf("%s: idle frame (median of %d) %.3f ms with %zu, %.3f ms with %zu; ratio %.2f (target at most 1.2)\n",
                what, frames, short_lists, few, long_lists, std::max(favs, site_count), long_lists / short_lists);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_sidebar WORK_DIR [FAVOURITES [SITES [FRAMES]]]\n");
        return 2;
    }
    const std::filesystem::path work = argv[1];
    const std::size_t favs = argc > 2 ? std::stoul(argv[2]) : 500000;
    const std::size_t site_count = argc > 3 ? std::stoul(argv[3]) : 100000;
    const int frames = argc > 4 ? std::stoi(argv[4]) : 100;
    // A folder of 40 subfolders for the pane to show beside the sidebar.
    const std::filesystem::path folder = work / "folder";
    for (int i = 0; i < 40; ++i) std::filesystem::create_directories(folder / ("sub" + std::to_string(i)));
    report("favourites, Files workspace", quill::Workspace::Files, favs, 10, 10, frames);
    report("favourites, Files workspace showing 40 folders", quill::Workspace::Files, favs, 10, 10, frames, folder.string());
    report("saved sites, Files workspace", quill::Workspace::Files, 10, site_count, 10, frames);
    report("saved sites, Remote workspace", quill::Workspace::Remote, 10, site_count, 10, frames);
    return 0;
}
