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

class App;

// A replaced analysis kept so it can be put back without scanning again.
struct KeptAnalysis {
    std::string root_path;
    std::vector<ExtStat> exts;
    std::optional<Settings> settings;
    std::shared_ptr<const ScanNode> tree;
    float scan_secs = 0;
    std::uint64_t analysed_at = 0;
};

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

struct AnalysisPage {
    // The running scan, while one runs.
    std::optional<RunningScan> scan;
    bool scanning() const { return scan && !scan->progress->done.load(); }

    // The folder box and what a scan of it takes.
    std::string scan_text;
    bool all_fs = false;  // --all-fs: scans cross into other file systems
    bool drive_picker_open = false;

    // The current analysis: the scanned folder, its tree, extension totals
    // and colours, and a copy of the settings it was scanned with.
    std::string root_path;
    std::shared_ptr<const ScanNode> tree;
    std::vector<ExtStat> ext_stats;
    std::map<std::string, std::uint32_t> ext_colours;
    std::optional<Settings> scan_settings;
    std::uint64_t last_unreadable = 0;

    // Navigation: the folder in view, the selected entry, the tree panel's
    // open folders, rows and order.
    NodePath focus;
    std::optional<NodePath> selection;
    std::set<NodePath> expanded;
    std::optional<std::vector<NodePath>> tree_rows;
    TreeSort sort_column = TreeSort::Size;
    bool sort_descending = true;
    bool scroll_to_selection = false;

    // Filters, the map and its views.
    CustomFilter custom;
    std::optional<FilteredView> filtered;
    FilterWork filter_work;  // the filter job and the results kept with their filter
    ColourMode colour_mode = ColourMode::Type;
    std::shared_ptr<const ChangeTree> changes;  // the comparison with a snapshot, once one is loaded
    MapView map_view;
    TreemapState treemap;  // what the treemap widget keeps between frames
    SunburstState sunburst;  // what the sunburst keeps between frames
    std::uint32_t view_generation = 0;
    std::optional<std::string> highlight_ext;
    bool side_figures_cached = false;

    // The side panel.
    SideTab side_tab = SideTab::FileTypes;
    std::uint64_t dupe_min_size = 1'048'576;
    std::optional<SequenceSearch> sequence_search;
    SidePanelState side;  // what the tabs keep between frames

    // The drive list and the listing that runs.
    std::vector<Drive> drives;
    std::vector<std::string> wsl;
    std::optional<Receiver<DriveList>> drive_job;

    // The live tree of the scanning view: opened folders (held, so a key
    // never names a freed node) and each folder's subfolders in the order
    // they were last shown.
    std::map<LiveKey, std::shared_ptr<LiveNode>> live_open;
    std::map<LiveKey, std::vector<std::shared_ptr<LiveNode>>> live_rows_cache;

    // The rest of the current analysis.
    float scan_secs = 0;
    std::uint64_t analysed_at = 0;
    TileStyle ext_colour_style = TileStyle::Modern;
    // Where each unreadable item of the whole analysis lies (the folder
    // that could not be listed, or the scanned folder when the walk could
    // not tell); its size is the analysis's unreadable count.
    std::vector<std::string> unreadable_at;
    // Folders refreshed in place, with the Unix seconds of the refresh.
    std::vector<std::pair<std::string, std::uint64_t>> refreshed;

    // Replaced analyses, newest first (the limits are kept.hpp's).
    std::vector<KeptAnalysis> kept;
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
AnalysisPage& analysis_page(App& app);

}  // namespace quill
