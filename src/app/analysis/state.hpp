#pragma once
// The state of the Storage Analysis workspace: the running scan, the
// current analysis with its navigation, filters and map views, the drive
// list, the live tree's opened folders and remembered orders, the analyses
// kept after being replaced, where the analysis's unreadable items lie, and
// the folder chooser while it is open.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/analysis/analysis.hpp"
#include "app/analysis/custom.hpp"
#include "app/analysis/filter_job.hpp"
#include "app/analysis/side_state.hpp"
#include "app/analysis/sunburst.hpp"
#include "app/analysis/treemap_widget.hpp"
#include "base/channel.hpp"
#include "base/error.hpp"
#include "base/geometry.hpp"
#include "base/repaint.hpp"
#include "map/mapcolours.hpp"
#include "map/mapview.hpp"
#include "scan/drives.hpp"
#include "scan/filter.hpp"
#include "scan/kept.hpp"
#include "scan/scan.hpp"
#include "scan/scanjob.hpp"
#include "scan/sequences.hpp"
#include "settings/settings.hpp"

namespace quill {

struct AnalysisEnv;

// The folder chooser's answer: a chosen folder (its bytes as the system
// gave them), nothing when the user cancelled, or why it could not open.
using FolderChoice = Result<std::optional<std::string>>;

// Shared identity of a live folder, for the opened set and remembered orders.
using LiveKey = const LiveNode*;

enum class TreeSort : std::uint8_t { Name = 0, Size = 1, Files = 2, LastChange = 3 };
enum class SideTab : std::uint8_t { FileTypes = 0, Sizes = 1, Changes = 2, Duplicates = 3, Sequences = 4 };

// The reduced tree of Show matches only, with its map to the full tree.
struct FilteredView {
    std::shared_ptr<const ScanNode> tree;
    std::shared_ptr<const FilteredIndex> index;
    FilterSpec spec;            // the filter it was built for
    std::vector<ExtStat> exts;  // the reduced tree's extension totals
    std::uint64_t id = 0;       // a number no other view gets in this run
};

// What the page shows of the current tree and has worked out from it: the
// folder in view, the selected entry, the tree panel's open folders and
// rows, the highlighted extension, the filtered view and whether the side
// panel's figures are counted. All of it refers to one tree, so a new
// analysis replaces it whole.
struct TreeView {
    NodePath focus;
    std::optional<NodePath> selection;
    std::set<NodePath> expanded;
    std::optional<std::vector<NodePath>> tree_rows;
    std::optional<std::string> highlight_ext;
    std::optional<FilteredView> filtered;
    bool side_figures_cached = false;
};

struct AnalysisPage {
    // The running scan, while one runs.
    std::optional<RunningScan> scan;
    bool scanning() const { return scan && !scan->progress->done.load(); }

    // The folder box and what a scan of it takes.
    std::string scan_text;
    bool all_fs = false;  // --all-fs: scans cross into other file systems
    bool drive_picker_open = false;

    // The current analysis: empty (no tree) until one is installed.
    Analysis current;

    // What is shown of the current tree and worked out from it; a new
    // analysis starts a fresh one.
    TreeView view;
    // The tree panel's order.
    TreeSort sort_column = TreeSort::Size;
    bool sort_descending = true;
    bool scroll_to_selection = false;

    // Filters, the map and its views.
    CustomFilter custom;
    FilterWork filter_work;  // the filter job and the results kept with their filter
    ColourMode colour_mode = ColourMode::Type;
    std::shared_ptr<const ChangeTree> changes;  // the comparison with a snapshot, once one is loaded
    MapView map_view;
    TreemapState treemap;  // what the treemap widget keeps between frames
    SunburstState sunburst;  // what the sunburst keeps between frames
    std::uint32_t view_generation = 0;
    // The filter bar's rows under its first are in that row's "…" menu,
    // where the window is too low for them and the folder list.
    bool filter_rows_in_menu = false;
    // The first tab the side panel's strip shows while it is too narrow for all.
    std::size_t side_tab_first = 0;
    // Counts the trees installed and the folders read again into the one
    // shown, so that views outside the page (the dock) pick their place anew.
    std::uint32_t tree_generation = 0;

    // The side panel.
    SideTab side_tab = SideTab::FileTypes;
    std::uint64_t dupe_min_size = 1'048'576;
    std::optional<SequenceSearch> sequence_search;
    SidePanelState side;  // what the tabs keep between frames

    // The drive list and the listing that runs.
    std::vector<Drive> drives;
    std::vector<std::string> wsl;
    std::optional<Receiver<DriveList>> drive_job;
    // When drive_upkeep last asked for the drives (none before its first frame).
    std::optional<std::chrono::steady_clock::time_point> drives_asked_at;
    // A file operation was running at the last drive_upkeep.
    bool operation_ran = false;

    // The live tree of the scanning view: opened folders (held, so a key
    // never names a freed node) and each folder's subfolders in the order
    // they were last shown.
    std::map<LiveKey, std::shared_ptr<LiveNode>> live_open;
    std::map<LiveKey, std::vector<std::shared_ptr<LiveNode>>> live_rows_cache;

    // Replaced analyses, newest first (the limits are kept.hpp's).
    std::vector<Analysis> kept;
    // What the analysis dock recorded of the analysis on show.
    DockCaches dock_caches;

    // The folder box's text came from the folder chooser or the command
    // line as these bytes; the box shows them readable, the scan takes
    // the bytes while the box still shows exactly that.
    std::optional<std::string> picked_path;

    // The folder chooser while it is open.
    std::optional<Receiver<FolderChoice>> browse_job;
    std::optional<std::string> browse_error;
    std::optional<bool> chooser_available;  // looked up once

    // The window's repaint requests, for workers to ask for a frame.
    std::shared_ptr<Repainter> repaint;

    // Lets tests stand in for the system's folder listing of new scans.
    std::function<void(ScanOptions&)> adjust_options;

    // The tree shown: the reduced tree while a filtered view is in force.
    const ScanNode* shown_tree() const;
    // The file-system path of a node of the shown tree; nothing when the
    // path leaves the tree (callers then refuse the command).
    std::optional<std::string> node_fs_path(const NodePath& path) const;
    // Why the folder at `path` couldn't be listed by the scan, or nullptr.
    const std::string* unreadable_reason_at(const NodePath& path) const;
    // Opens the ancestors of a node in the tree panel and selects it.
    void expand_to_node(NodePath path);
    // Appends the tree panel's rows below `node` (at `path`) in the sort
    // order, descending into open folders.
    void visible_tree_rows(const ScanNode& node, NodePath& path, std::vector<NodePath>& out) const;
    // Puts a filtered view in force (or none), carrying focus, selection and
    // open folders across; the old reduced tree goes off this thread.
    void install_filtered_view(std::optional<FilteredView> view);
};

// The page state of an application.
AnalysisPage& analysis_page(AnalysisEnv& app);

}  // namespace quill
