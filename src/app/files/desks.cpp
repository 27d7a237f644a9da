#include "app/files/desks.hpp"

#include <filesystem>

#include "app/analysis/tree_change.hpp"
#include "app/files/files_env.hpp"
#include "app/browser/browser.hpp"
#include "fsys/remote/walk.hpp"
#include "platform/folders.hpp"
#include "scan/scan.hpp"

namespace quill {

std::optional<std::size_t> most_recent_site(const std::vector<SavedSite>& sites) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < sites.size(); ++i) {
        if (!parse_server_path(sites[i].url)) continue;
        if (!best || sites[i].last_used >= sites[*best].last_used) best = i;
    }
    return best;
}

namespace {

Location home_or_computer() {
    auto home = platform::home_folder();
    return home && !home->empty() ? Location::folder(*home) : Location::computer();
}

}  // namespace

Desk new_remote_desk(const FilesPanes& files) {
    const FilesPrefs& prefs = files.prefs;
    const DeskSave& saved = prefs.remote_desk;
    const bool had_first = !saved.first.tabs.empty();
    Desk d;
    // The first pane: the saved Remote one, else this computer's place.
    if (had_first) {
        d.panes.push_back(Pane::from_saved(saved.first));
    } else {
        Location place = home_or_computer();
        if (prefs.active < prefs.tabs.size()) {
            const Location& t = prefs.tabs[prefs.active];
            if (t.is_computer() || !parse_server_path(*t.dir)) place = t;
        }
        d.panes.push_back(Pane::from_saved({place}, 0, prefs.sort, prefs.reversed, prefs.view));
    }
    // The second pane: the saved one, else the latest site, else This PC.
    if (!had_first || saved.two) {
        std::vector<Location> tabs = saved.second.tabs;
        if (tabs.empty()) {
            auto site = most_recent_site(prefs.sites);
            tabs.push_back(site ? Location::folder(prefs.sites[*site].url) : Location::computer());
        }
        d.panes.push_back(Pane::from_saved(tabs, saved.second.active, saved.second.sort, saved.second.reversed,
                                           saved.second.view));
    }
    const bool two = d.panes.size() > 1;
    d.split = two ? (saved.split == Split::Single ? Split::Vertical : saved.split) : Split::Single;
    d.focused = two ? 1 : 0;
    d.last_split = saved.last_split == Split::Horizontal ? Split::Horizontal : Split::Vertical;
    d.split_ratio = saved.split_ratio > 0.05f && saved.split_ratio < 0.95f ? saved.split_ratio : 0.5f;
    d.preview = saved.preview;
    d.preview_width = saved.preview_width > 50.0f ? saved.preview_width : prefs.preview_width;
    if (had_first) {
        d.dock = saved.dock;
    } else {
        d.dock = prefs.dock;
        d.dock.open = false;
    }
    d.second = saved.second;
    return d;
}

void switch_live_desk(FilesPanes& files, Workspace to) {
    if (to == Workspace::Analysis) return;
    const bool want_remote = to == Workspace::Remote;
    if (want_remote == files.remote_live) return;
    std::optional<Desk> next = std::exchange(files.parked, std::nullopt);
    if (!next) next = new_remote_desk(files);
    files.parked = files.take_live_desk();
    files.install_desk(std::move(*next));
    files.typed_path.reset();
    for (Pane& pane : files.panes) pane.seen_place.reset();
    files.remote_live = want_remote;
}

namespace {

// Files → Storage Analysis: the focused folder is shown there, in the list
// and on the map alike, when the analysis holds it, with the last selected
// item right in that folder. Where it doesn't, the map comes to the
// list's folder: coming back, the two never show different folders.
void place_into_analysis(FilesEnv& app) {
    AnalysisPage& a = app.analysis;
    if (a.scanning() || !a.current.tree || !a.shown_tree()) return;
    BrowserEnv& env = app;
    auto is_folder = [&](const NodePath& p) {
        const ScanNode* node = node_at(*a.shown_tree(), p);
        return node && node->is_dir;
    };
    // The list's folder in the tree shown now (another may have come
    // while Files was shown).
    Browser& b = app.browser;
    if (!b.tab().folder.empty()) b.path = folder_path_of(env, b.tab().folder);
    auto one_folder = [&] {
        a.view.focus = b.path;
        b.seen_focus = b.path;
    };
    if (app.files.panes.empty() || app.files.tab().place().is_computer()) return one_folder();
    auto path = tree_path_of(app, *app.files.tab().place().dir);
    if (!path || !is_folder(*path)) return one_folder();
    go_to_node(env, *path);
    a.view.selection.reset();
    const std::vector<std::string> selected = app.files.selected_entries();
    if (selected.empty()) return;
    if (auto item = tree_path_of(app, selected.back());
        item && item->size() == path->size() + 1 && path_starts_with(*item, *path))
        select_in_browser(env, *item);
}

// Storage Analysis → Files: the folder its list shows, with the list's
// selection there (outside its folder tree), else its selected item; only
// items right in that folder count.
void place_from_analysis(FilesEnv& app) {
    AnalysisPage& a = app.analysis;
    if (a.scanning() || !a.current.tree || app.files.panes.empty()) return;
    auto folder = a.node_fs_path(app.browser.path);
    if (!folder) return;
    std::vector<std::string> names;
    const std::filesystem::path dir(*folder);
    auto add = [&](const NodePath& item) {
        if (auto p = a.node_fs_path(item)) {
            const std::filesystem::path path(*p);
            if (path.parent_path() == dir) names.push_back(path.filename().string());
        }
    };
    if (app.browser.layout() != BrowserLayout::Tree) {
        for (std::uint32_t position : browser_selected_positions(app)) {
            NodePath item = app.browser.path;
            item.push_back(position);
            add(item);
        }
    }
    if (names.empty() && a.view.selection) add(*a.view.selection);
    const Location& shown = app.files.tab().place();
    if (names.empty() && !shown.is_computer() && *shown.dir == *folder) return;
    app.files.go_to_and_select(Location::folder(*folder), names);
}

}  // namespace

void switch_workspace_keeping_place(FilesEnv& app, Workspace to) {
    FilesState& files = app.files;
    if (files.workspace == to) return;
    const Workspace from = files.workspace;
    files.switch_desk(to);
    if (to == Workspace::Analysis) place_into_analysis(app);
    else if (from == Workspace::Analysis) place_from_analysis(app);
    files.workspace = to;
}

}  // namespace quill

namespace quill {

void FilesEnv::switch_workspace(Workspace to) { switch_workspace_keeping_place(*this, to); }

}  // namespace quill
