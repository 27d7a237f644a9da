#include "app/analysis/lifecycle.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <sys/stat.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <tuple>
#include <unordered_map>

#include "app/analysis/side_tabs.hpp"
#include "app/analysis/tree_change.hpp"
#include "app/analysis/analysis_env.hpp"
#include "app/shell/scan_options.hpp"
#include "app/shell/typed_path.hpp"
#include "base/path.hpp"
#include "base/thread.hpp"
#include "base/utf8.hpp"
#include "fsys/remote/mod/address.hpp"
#include "fsys/server_lister.hpp"
#include "app/shell/format.hpp"
#include "map/mapcolours.hpp"
#include "settings/settings.hpp"

namespace quill {
namespace {

using namespace std::chrono_literals;

// The options of a new scan from the applied settings.
ScanOptions scan_options(AnalysisEnv& app) {
    AnalysisPage& page = analysis_page(app);
    ScanOptions options = scan_options_from_settings(app.settings, page.all_fs);
    if (page.adjust_options) page.adjust_options(options);
    return options;
}

// Where the finished job's unreadable items lie: the folders its listing
// could not read, and the scanned folder for any the walk counted without
// a listing of ours (a server walk).
std::vector<std::string> unreadable_places(const RunningScan& job) {
    std::vector<std::string> places;
    {
        std::lock_guard guard(job.unreadable->lock);
        places = job.unreadable->paths;
    }
    const std::uint64_t counted = job.progress->unreadable.load();
    while (places.size() < counted) places.push_back(job.path);
    if (places.size() > counted) places.resize(counted);
    return places;
}

// Why each folder the scan couldn't list couldn't be, by its path.
std::map<std::string, std::string> unreadable_reasons(const RunningScan& job) {
    std::map<std::string, std::string> out;
    std::lock_guard guard(job.unreadable->lock);
    for (std::size_t i = 0; i < job.unreadable->paths.size() && i < job.unreadable->reasons.size(); ++i)
        out.insert_or_assign(job.unreadable->paths[i], job.unreadable->reasons[i]);
    return out;
}

std::map<std::string, std::uint32_t> packed_colours(std::span<const ExtStat> exts, TileStyle style) {
    std::map<std::string, std::uint32_t> out;
    for (std::size_t i = 0; i < exts.size(); ++i) {
        Rgba c = palette_colour(exts[i].extension, i, style == TileStyle::Classic);
        out.emplace(exts[i].extension, IM_COL32(c.r, c.g, c.b, c.a));
    }
    return out;
}

void poll_drive_list(AnalysisEnv& app, const gui::Frame& frame) {
    AnalysisPage& page = analysis_page(app);
    if (!page.drive_job) return;
    if (auto list = page.drive_job->try_recv()) {
        page.drives = std::move(list->drives);
        page.wsl = std::move(list->wsl);
        page.drive_job.reset();
    } else if (page.drive_job->disconnected()) {
        page.drive_job.reset();
    } else {
        frame.request_repaint_after(100ms);
    }
}

// Makes a finished tree the current analysis, with a copy of the applied
// settings, the time now and where its unreadable items lie.
void set_scan_result(AnalysisEnv& app, std::string path, ScanNode tree, std::vector<ExtStat> exts, float secs,
                     std::vector<std::string> unreadable_at, std::map<std::string, std::string> unreadable_why) {
    install_analysis(app, Analysis{.root_path = std::move(path),
                                   .tree = share_tree(std::move(tree)),
                                   .ext_stats = std::move(exts),
                                   .scan_settings = app.settings,
                                   .scan_secs = secs,
                                   .analysed_at = unix_seconds_now(),
                                   .unreadable_at = std::move(unreadable_at),
                                   .unreadable_why = std::move(unreadable_why)});
}

}  // namespace

std::uint64_t unix_seconds_now() {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

std::string unreadable_warning(std::uint64_t count) {
    if (count == 0) return {};
    if (count == 1) return "1 item couldn't be read.";
    return group_thousands(count) + " items couldn't be read.";
}

std::string unreadable_folder_text(const std::string& reason) {
    return fmt::format("\u26A0 Couldn't be read: {}. What it holds isn't counted.", reason);
}

std::string unreadable_places_text(const Analysis& analysis, std::size_t most) {
    std::string out;
    std::size_t shown = 0;
    for (const std::string& place : analysis.unreadable_at) {
        if (shown == most) {
            out += fmt::format("\nand {} more", group_thousands(analysis.unreadable_at.size() - shown));
            break;
        }
        const std::string* why = analysis.unreadable_reason(place);
        out += fmt::format("{}{}{}{}", out.empty() ? "" : "\n", path_display(place), why ? ": " : "", why ? *why : "");
        ++shown;
    }
    return out;
}

bool scan_settings_differ(const Settings& a, const Settings& b) {
    return scan_filter_settings(a) != scan_filter_settings(b);
}

void start_scan(AnalysisEnv& app) {
    AnalysisPage& page = analysis_page(app);
    // The folder is read as the Files path box reads a typed one: "~" and
    // variables filled in, relative text against the working folder, made
    // absolute and lexically normal, so the analysis root compares equal
    // to the same folder reached any other way.
    std::error_code ec;
    const std::string here = std::filesystem::current_path(ec).string();
    std::string path;
    if (page.picked_path && app.analysis.scan_text == path_lossy_string(*page.picked_path)) {
        // A chosen folder keeps its bytes: no variables in it are filled in.
        path = page.picked_path->empty() ? std::string() : absolute(*page.picked_path, here);
    } else {
        page.picked_path.reset();
        // An empty box names no folder: scanning "" would only replace the
        // analysis with an unreadable nothing.
        if (trim_unicode(app.analysis.scan_text).empty()) return;
        path = read_typed_folder(app.analysis.scan_text, here, TypedPathLookups::from_system());
    }
    if (path.empty()) return;
    // A local folder that isn't there is said so, and what is on show
    // stays: a scan of it would read nothing.
    if (!is_server_path(path)) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
            app.ops.status = StatusMessage{fmt::format("{} doesn't exist", path_display(path)), true};
            return;
        }
    }
    spawn_scan(app, std::move(path), false);
}

void spawn_scan(AnalysisEnv& app, std::string path, bool refresh) {
    AnalysisPage& page = analysis_page(app);
    // A new scan ends what the bar said about the one before: a failure
    // (a folder that didn't exist, a delete refused) and the side panel's
    // note; a finished change's line with its Undo stays.
    if (!refresh) {
        if (app.ops.status && app.ops.status->error && !app.ops.running) app.ops.status.reset();
        page.side.status_message.reset();
    }
    // The worker asks for a frame once its result is sent, so it is
    // collected at once rather than at the next timed repaint.
    auto delivered = [repaint = page.repaint] {
        if (repaint) repaint->request();
    };
    // A server folder is walked through a lister over the connection table.
    RunningScan started = start_scan(path, scan_options(app), page.scan ? page.scan->progress : nullptr,
                                     std::move(delivered), server_tree_lister(path));
    started.refresh = refresh;
    // The older scan's live tree may be the last thing holding millions of
    // live entries: it goes off this thread with the older job, whose
    // receiver goes too, so its worker's late send fails and it frees its
    // own tree on its own thread.
    free_off_thread(std::tuple{std::move(page.live_open), std::move(page.live_rows_cache), std::move(page.scan)});
    page.live_open.clear();
    page.live_rows_cache.clear();
    page.scan.reset();
    page.live_open.emplace(started.root.get(), started.root);
    page.scan = std::move(started);
}

void refresh_drives(AnalysisEnv& app) {
    AnalysisPage& page = analysis_page(app);
    page.drive_job = start_drive_listing();
}

void drive_upkeep(AnalysisEnv& app, const gui::Frame& frame, bool running) {
    AnalysisPage& page = analysis_page(app);
    const bool operation_ended = page.operation_ran && !running;
    page.operation_ran = running;
    if (!page.drives_asked_at) page.drives_asked_at = frame.now;
    const auto since = frame.now - *page.drives_asked_at;
    if (operation_ended || since >= kDriveRefreshEvery) {
        if (!page.drive_job) refresh_drives(app);
        page.drives_asked_at = frame.now;
        frame.request_repaint_after(kDriveRefreshEvery);
        return;
    }
    frame.request_repaint_after(std::chrono::duration_cast<std::chrono::milliseconds>(kDriveRefreshEvery - since));
}

void poll_scan(AnalysisEnv& app, const gui::Frame& frame) {
    AnalysisPage& page = analysis_page(app);
    page.repaint = frame.repaint;
    poll_drive_list(app, frame);
    if (!page.scan) return;
    RunningScan& running = *page.scan;
    if (!running.drive_estimate) {
        auto used = whole_drive_estimate(page.drives, running.path);
        if (used && *used != 0) running.drive_estimate = used;
    }
    std::optional<ScanResult> message = running.results.try_recv();
    if (!message) {
        frame.request_repaint_after(100ms);
        return;
    }
    RunningScan job = std::move(*page.scan);
    page.scan.reset();
    // The live tree is done with; it goes off this thread.
    free_off_thread(std::tuple{std::move(page.live_open), std::move(page.live_rows_cache), std::move(job.root)});
    page.live_open.clear();
    page.live_rows_cache.clear();
    if (job.progress->cancel.load()) {
        free_off_thread(std::move(*message));
        return;
    }
    std::vector<std::string> places = unreadable_places(job);
    if (job.refresh && app.analysis.current.tree && path_inside(job.path, app.analysis.current.root_path)) {
        graft_subtree(app, job.path, std::move(message->tree));
        // The refreshed folder's old unreadable items go, its new ones come.
        std::erase_if(page.current.unreadable_at, [&](const std::string& p) { return path_inside(p, job.path); });
        page.current.unreadable_at.insert(page.current.unreadable_at.end(), places.begin(), places.end());
        std::erase_if(page.current.unreadable_why, [&](const auto& entry) { return path_inside(entry.first, job.path); });
        page.current.unreadable_why.merge(unreadable_reasons(job));
        std::erase_if(page.current.refreshed, [&](const auto& entry) { return path_inside(entry.first, job.path); });
        page.current.refreshed.emplace_back(job.path, unix_seconds_now());
        ++page.tree_generation;
        free_off_thread(std::move(message->extensions));
        return;
    }
    const auto elapsed = std::chrono::steady_clock::now() - job.started;
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const float secs = static_cast<float>(whole.count()) +
                       static_cast<float>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - whole).count()) / 1e9f;
    set_scan_result(app, job.path, std::move(message->tree), std::move(message->extensions), secs, std::move(places),
                    unreadable_reasons(job));
}

void install_analysis(AnalysisEnv& app, Analysis incoming) {
    AnalysisPage& page = analysis_page(app);
    // Its extensions' colours in the tile style in force.
    incoming.ext_colour_style = app.effective_settings().tile_style;
    incoming.ext_colours = packed_colours(incoming.ext_stats, incoming.ext_colour_style);
    // The replaced analysis goes whole to the page's kept list: kept when
    // it is small enough, beside at most one other; what no longer fits is
    // freed off the interface thread.
    Analysis outgoing = std::exchange(page.current, std::move(incoming));
    if (outgoing.tree) retire_analysis(page.kept, page.dock_caches, std::move(outgoing), page.current.root_path);
    // Everything shown of or worked out from the old tree starts afresh,
    // the tree panel with the root open; a filtered view of the old tree
    // goes off this thread.
    TreeView old_view = std::exchange(page.view, TreeView{.expanded = {NodePath{}}});
    // A filter's folder is a place of the old tree.
    clear_filter_folder(page.custom);
    if (old_view.filtered) free_off_thread(std::move(old_view));
    page.sunburst.cache.drop();
    page.map_view.invalidate();
    // The side panel's results of the old tree go; a loaded snapshot is
    // compared with the new one.
    side_panel_tree_changed(app);
    // Whatever was drawn of the old tree is drawn anew; the dock picks its
    // folder again.
    ++page.view_generation;
    ++page.tree_generation;
}

void graft_subtree(AnalysisEnv& app, const std::string& path, ScanNode subtree) {
    // The refreshed folder is one tree update: grafted in place, totals and
    // order fixed above it, the place kept, everything drawn from the old
    // tree dropped.
    std::vector<TreeUpdate> updates;
    updates.push_back(TreeUpdate{path, std::move(subtree)});
    apply_tree_change(app, std::move(updates));
}

}  // namespace quill
