/*
 * Grafts freshly read entries into the page's scan tree and then puts the view back where it was.
 * apply_tree_change drops work that rests on the old tree, turns the remembered places into
 * file-system paths, edits the tree through replace_subtree and looks the paths up again through
 * tree_path_of. The detour by paths is needed because a NodePath is a list of child positions, and
 * refresh_totals re-sorts the children of each folder it passes.
 */
#include "app/analysis/tree_change.hpp"

#include <imgui.h>

#include <algorithm>
#include <filesystem>

#include "app/analysis/lifecycle.hpp"
#include "app/analysis/side_tabs.hpp"
#include "app/analysis/analysis_env.hpp"
#include "base/path.hpp"
#include "base/release.hpp"
#include "map/mapcolours.hpp"
#include "scan/scanjob.hpp"

namespace quill {
namespace {

// The nearest node path for a remembered file-system path: the path itself,
// else its nearest ancestor still in the tree, else the top item.
NodePath nearest(const AnalysisEnv& app, std::string_view path) {
    for (;;) {
        if (auto found = tree_path_of(app, path)) return *found;
        // A path no longer than the root's can't lie below it, so the search ends at the top item.
        // With root /d and b gone from /d/a, it tries /d/a/b and then finds /d/a.
        if (path.size() <= app.analysis.current.root_path.size()) return {};
        path = parent(path);
        if (path.empty()) return {};
    }
}

}  // namespace

std::vector<std::string> path_names(std::string_view relative) {
    std::vector<std::string> out;
    for (const auto& component : std::filesystem::path(std::string(relative))) {
        // A trailing slash makes the iterator give an empty last component ("a/b/" yields a, b and
        // an empty one), which names no entry.
        if (component.empty()) continue;
        out.push_back(component.native());
    }
    return out;
}

// Sums direct children only, so their own totals must already be right: callers work upwards from
// the changed entry. The sort moves children, so iterators and positions taken before the call may
// name other entries after it.
void refresh_totals(ScanNode& folder) {
    sort_children(folder.children);
    std::uint64_t size = 0, files = 0;
    std::int64_t newest = 0;
    for (const ScanNode& c : folder.children) {
        size += c.size;
        files += c.files;
        newest = std::max(newest, c.newest);
    }
    folder.size = size;
    folder.files = files;
    folder.newest = folder.children.empty() ? 0 : newest;
}

// Goes down one name per call and refreshes each folder on the way back, deepest first, so a
// parent adds up totals that are already new. An empty name list changes nothing; the top item
// itself is dealt with in apply_tree_change.
void replace_subtree(ScanNode& node, std::span<const std::string> names, std::optional<ScanNode> fresh) {
    if (names.empty()) return;
    auto it = std::find_if(node.children.begin(), node.children.end(), [&](const ScanNode& c) { return c.name == names[0]; });
    if (it == node.children.end()) {
        // Only the last name may be added. A missing folder further up, or a removal of something
        // already absent, leaves the tree alone.
        if (names.size() > 1 || !fresh) return;
        fresh->name = names[0];
        node.children.push_back(std::move(*fresh));
        refresh_totals(node);
        return;
    }
    if (names.size() > 1) {
        if (!it->is_dir) return;
        replace_subtree(*it, names.subspan(1), std::move(fresh));
        refresh_totals(node);
        return;
    }
    if (!fresh) {
        free_off_thread(std::move(*it));
        node.children.erase(it);
    } else {
        // The name is taken before the exchange moves the old node out, so the entry keeps its
        // name whatever the fresh node was called.
        fresh->name = std::move(it->name);
        free_off_thread(std::exchange(*it, std::move(*fresh)));
    }
    refresh_totals(node);
}

std::optional<NodePath> tree_path_of(const AnalysisEnv& app, std::string_view path) {
    const ScanNode* node = app.analysis.shown_tree();
    if (!node) return std::nullopt;
    auto names = names_below(path, app.analysis.current.root_path);
    if (!names) return std::nullopt;
    NodePath out;
    // Each name becomes the child's position at its level. The root path itself gives no names, so
    // the result is an empty NodePath, which stands for the top item.
    for (const std::string& name : *names) {
        auto it = std::find_if(node->children.begin(), node->children.end(), [&](const ScanNode& c) { return c.name == name; });
        if (it == node->children.end()) return std::nullopt;
        out.push_back(static_cast<std::uint32_t>(it - node->children.begin()));
        node = &*it;
    }
    return out;
}

void apply_tree_change(AnalysisEnv& app, std::vector<TreeUpdate> updates) {
    AnalysisPage& page = app.analysis;
    if (updates.empty() || !page.current.tree) return;
    // What depends on the tree goes before it changes.
    if (page.view.filtered) page.install_filtered_view(std::nullopt);
    if (page.filter_work.job) {
        // The stop flag is raised while the job can still be reached; after the reset the page has
        // no handle to it.
        page.filter_work.job->stop->store(true);
        page.filter_work.job.reset();
    }
    page.filter_work.match_count.reset();
    page.filter_work.highlight_stats.reset();
    if (page.sequence_search) {
        page.sequence_search->stop->store(true);
        page.sequence_search.reset();
    }
    // The place, as file-system paths.
    std::optional<std::string> selected = page.view.selection ? page.node_fs_path(*page.view.selection) : std::nullopt;
    // Positions don't survive the edit: once child 0 is removed, the old child 1 answers to
    // position 0. The paths must be read here, while the old tree is still in place.
    std::optional<std::string> focused = page.node_fs_path(page.view.focus);
    const std::optional<NodePath>& bound = page.custom.filter.folder;
    std::optional<std::string> filter_folder = bound ? page.node_fs_path(*bound) : std::nullopt;
    std::vector<std::string> open;
    for (const NodePath& p : page.view.expanded)
        if (auto fs_path = page.node_fs_path(p)) open.push_back(std::move(*fs_path));
    page.map_view.invalidate();
    // The tree itself: taken when no one else holds it, else copied, so a
    // reader of the old one keeps reading it unchanged.
    std::shared_ptr<ScanNode> root;
    if (page.current.tree.use_count() == 1) root = std::const_pointer_cast<ScanNode>(page.current.tree);
    else root = share_tree(*page.current.tree);
    // In the cast case both pointers share one tree, so the page's is let go to leave `root` as
    // sole owner. In the copy case the old tree stays with its other holders.
    page.current.tree.reset();
    const std::uint64_t now = unix_seconds_now();
    // Drops an earlier entry for the same path first, so each path is listed once, with its latest
    // time.
    auto note_own_change = [&](std::string path) {
        std::erase_if(page.current.own_changes, [&](const auto& entry) { return equal(entry.first, path); });
        page.current.own_changes.emplace_back(std::move(path), now);
    };
    for (TreeUpdate& u : updates) {
        auto names = names_below(u.path, page.current.root_path);
        if (!names) continue;
        note_own_change(u.path);
        // The parent folder counts as changed too. For the root that parent lies outside the
        // scanned folder, so it is left out.
        if (!names->empty()) note_own_change(std::string(parent(u.path)));
        if (!names->empty()) {
            replace_subtree(*root, *names, std::move(u.node));
        } else if (u.node) {
            std::string name = std::move(root->name);
            *root = std::move(*u.node);
            root->name = std::move(name);
        } else {
            // The top item can't be removed from a parent, so a root that is gone stays as a
            // folder with no children and zero totals.
            free_off_thread(std::exchange(root->children, {}));
            root->size = root->files = 0;
            root->newest = 0;
        }
    }
    // The tree must be back in the page before the lookups below, which search the page's shown
    // tree.
    page.current.tree = std::move(root);
    // The place again: the same entries, or their nearest ancestors.
    if (selected) page.view.selection = nearest(app, *selected);
    page.view.focus = focused ? nearest(app, *focused) : NodePath{};
    // The filter's folder by its path; gone, the pattern matches everywhere.
    if (filter_folder) {
        if (auto found = tree_path_of(app, *filter_folder)) page.custom.filter.folder = std::move(*found);
        else clear_filter_folder(page.custom);
    }
    page.view.expanded.clear();
    // Open folders that are gone are dropped, not replaced by an ancestor as the selection is.
    for (const std::string& p : open)
        if (auto found = tree_path_of(app, p)) page.view.expanded.insert(*found);
    page.view.expanded.insert(NodePath{});
    // Opens each folder above the selection so its row can be listed. For {2, 0, 5} that adds {},
    // {2} and {2, 0}, but not the entry itself.
    if (page.view.selection)
        for (std::size_t n = 0; n < page.view.selection->size(); ++n)
            page.view.expanded.insert(NodePath(page.view.selection->begin(), page.view.selection->begin() + n));
    // Extension totals; a new extension gets a colour by its place, the
    // others keep theirs.
    page.current.ext_stats = extension_stats(*page.current.tree);
    for (std::size_t i = 0; i < page.current.ext_stats.size(); ++i) {
        const std::string& ext = page.current.ext_stats[i].extension;
        if (page.current.ext_colours.contains(ext)) continue;
        Rgba c = palette_colour(ext, i, page.current.ext_colour_style == TileStyle::Classic);
        page.current.ext_colours.emplace(ext, IM_COL32(c.r, c.g, c.b, c.a));
    }
    // The rest of what was worked out from the old tree.
    page.view.tree_rows.reset();
    page.view.side_figures_cached = false;
    page.sunburst.cache.drop();
    page.map_view.invalidate();
    // Duplicates, sequences and the size counts go as with a new tree; the
    // snapshot comparison is redone at once.
    side_panel_tree_changed(app);
    ++page.view_generation;
}

}  // namespace quill
