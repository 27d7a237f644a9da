#pragma once
// The file manager over the scan tree inside Storage Analysis: its tabs,
// the folder it shows, its selection, sort choice and clipboard, the
// operations that move it and select in it, and the synchronisation with
// the map that runs at the start of each frame it is drawn.
//
// Tabs and their Back and Forward lists keep file-system paths, so a tab
// survives a rescan or a change of filter; a path becomes a NodePath of the
// shown tree only when it is shown.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/fileops.hpp"
#include "app/shell/drop.hpp"
#include "base/geometry.hpp"
#include "scan/scan.hpp"

namespace quill {

struct BrowserEnv;
struct TreemapModel;

enum class BrowserLayout : std::uint8_t { Tree = 0, List = 1, Icons = 2, Columns = 3 };

// The sort key, one for all tabs, layouts and folders.
enum class BrowserSort : std::uint8_t { Name = 0, Size = 1, Kind = 2, Items = 3, LastChange = 4 };
const char* browser_sort_label(BrowserSort sort);

struct BrowserTab {
    std::string folder;  // file-system path; empty until a tree is shown
    std::vector<std::string> back, forward;  // newest last
    BrowserLayout layout = BrowserLayout::List;
};

struct ClickMods {
    bool alt = false, ctrl = false, shift = false;
    bool operator==(const ClickMods&) const = default;
};

// What one frame's drawing asked for; applied after drawing in a fixed
// order. A later writer replaces an earlier one, except that a drop on the
// empty body gives way to one an item or column took.
struct BrowserEvents {
    std::optional<std::size_t> switch_tab;
    std::optional<std::size_t> close_tab;
    std::optional<std::string> new_tab;
    std::optional<std::pair<NodePath, ClickMods>> click;
    std::optional<std::pair<NodePath, NodePath>> column_click;  // the column's folder, the item
    std::optional<NodePath> open;
    std::optional<NodePath> go_to;
    std::optional<NodePath> hover;
    std::optional<DropRequest> drop;
    bool drop_on_body = false;  // the drop above came from the empty body
    std::optional<std::pair<NodePath, ItemCommand>> command;
    bool new_folder = false;
    bool paste = false;
    std::uint8_t sort_pick = 255;  // a BrowserSort code; 255: none
};

struct Browser {
    std::vector<BrowserTab> tabs{BrowserTab{}};  // never empty
    std::size_t active = 0;
    NodePath path;  // the folder shown
    std::vector<std::string> select_after;  // items a finished file operation made
    std::string type_ahead;
    double last_typed = 0;
    std::optional<NodePath> seen_focus, seen_selected;
    std::optional<std::uint32_t> anchor;
    std::set<std::uint32_t> multi;  // empty or two or more positions of the current folder
    std::weak_ptr<const ScanNode> tree;  // the shown tree at the last frame
    bool tree_seen = false;
    float scroll_offset = 0, view_height = 0;
    // The panel's height less its list's, in the list and icon layouts at
    // the last frame (0 until one was drawn).
    float chrome_height = 0;
    std::size_t icons_per_row = 1;
    std::optional<Rect> map_rect;
    std::optional<Rect> rect;
    BrowserSort sort = BrowserSort::Size;
    bool reversed = false;
    bool has_keys = true;
    bool reveal = false;

    // A large folder's order being sorted on a worker: the worker fills in
    // `order` and then sets `done`.
    struct SortJob {
        std::vector<std::uint32_t> order;
        std::atomic<bool> done{false};
    };
    // The display orders of folders, for one tree, sort key and direction,
    // and the sorts still under way.
    struct OrderCache {
        std::weak_ptr<const ScanNode> tree;
        BrowserSort sort = BrowserSort::Size;
        bool reversed = false;
        std::map<NodePath, std::shared_ptr<const std::vector<std::uint32_t>>> orders;
        std::map<NodePath, std::shared_ptr<SortJob>> sorting;
    } order_cache;

    BrowserTab& tab() { return tabs[active]; }
    const BrowserTab& tab() const { return tabs[active]; }
    BrowserLayout layout() const { return tabs[active].layout; }
};

// The children of a folder in display order: positions sorted stably,
// folders first for Name and Kind, ties by natural name order.
std::vector<std::uint32_t> browser_child_order(const ScanNode& folder, BrowserSort sort, bool reversed);

// The shown tree as the shared record that owns it (the filtered view's
// while one is installed); none before the first analysis.
std::shared_ptr<const ScanNode> shown_tree_record(const BrowserEnv& app);

// Navigation (interface thread).
void set_browser_path(BrowserEnv& app, NodePath path);
void go_to_node(BrowserEnv& app, NodePath path);
void browser_back(BrowserEnv& app);
void browser_forward(BrowserEnv& app);
void browser_up(BrowserEnv& app);
void open_node(BrowserEnv& app, const NodePath& path);
void select_in_browser(BrowserEnv& app, NodePath item);
void switch_browser_tab(BrowserEnv& app, std::size_t index);
void load_browser_tab(BrowserEnv& app);
void open_in_new_browser_tab(BrowserEnv& app, std::string folder);
void close_browser_tab(BrowserEnv& app, std::size_t index);
// The nearest folder of the shown tree at or above the path; the root when
// none is there.
NodePath folder_path_of(const BrowserEnv& app, std::string_view path);
// The folder's display order, cached until the tree, key or direction
// changes; empty for a path that does not resolve, and empty while a
// folder of more than `kSortOffThread` items is sorted on a worker.
std::shared_ptr<const std::vector<std::uint32_t>> browser_order(BrowserEnv& app, const NodePath& folder);
inline constexpr std::size_t kSortOffThread = 50'000;
// Whether the folder's order is still being sorted on a worker.
bool browser_sorting(const BrowserEnv& app, const NodePath& folder);

// The start-of-frame synchronisation with the map and the rest of the
// page; `pressed_at` is where a pointer button went down this frame.
void sync_browser(BrowserEnv& app, std::optional<Rect> panel, std::optional<std::pair<float, float>> pressed_at);

// Selection.
bool is_browser_selected(const BrowserEnv& app, const NodePath& folder, std::uint32_t position);
// The browser's selected items of the current folder, as child positions.
std::vector<std::uint32_t> browser_selected_positions(const BrowserEnv& app);
void browser_click(BrowserEnv& app, const NodePath& item, ClickMods mods);
void browser_select_all(BrowserEnv& app);
void browser_clear_multi(BrowserEnv& app);
void browser_move(BrowserEnv& app, std::int64_t step);
void browser_jump(BrowserEnv& app, std::int64_t position);

// Tells the map's model of the file manager above it: where it lies,
// whether it has the keys, whether it shows the tree, and its several
// selected items for the map's outlines.
void describe_file_manager(const Browser& b, TreemapModel& model);

}  // namespace quill
