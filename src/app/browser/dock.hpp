#pragma once
// The analysis dock of the Files and Remote workspaces: the map of the
// folder being browsed, taken from the analysis in memory without scanning.
// This header holds the dock's live record, the per-frame upkeep that picks
// the folder it shows and keeps what is derived from it current, the one
// worker that sums up the shown folder, the change check of the
// information line and the texts that line and the filter line show.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fsys/folder_reader.hpp"
#include "base/path_key.hpp"
#include "base/repaint.hpp"
#include "saved/enums.hpp"
#include "scan/filter.hpp"
#include "scan/scan.hpp"

namespace quill {

struct BrowserEnv;
struct AnalysisPage;
namespace gui {
struct Frame;
}

// A tree's identity: its shared root. Holding the weak reference keeps the
// control block alive, so a later tree can never be taken for this one.
using TreeId = std::weak_ptr<const ScanNode>;
bool same_tree(const TreeId& a, const std::shared_ptr<const ScanNode>& b);
bool same_tree(const TreeId& a, const TreeId& b);

// What the dock shows for its folder.
struct DockTarget {
    enum class Kind : std::uint8_t { NoFolder, Node, NotAnalysed };
    Kind kind = Kind::NoFolder;
    NodePath node;  // Node: the folder's positions in the current tree
    static DockTarget no_folder() { return {}; }
    static DockTarget not_analysed() { return {Kind::NotAnalysed, {}}; }
    static DockTarget at(NodePath p) { return {Kind::Node, std::move(p)}; }
    bool is_node() const { return kind == Kind::Node; }
    bool operator==(const DockTarget&) const = default;
};

// The focused tab's share of the dock's inputs.
struct TabKey {
    std::optional<std::string> folder;
    std::size_t pane = 0;
    std::size_t tab = 0;
    std::optional<std::string> focused;
    std::uint64_t selected = 0;
};

// Everything a recompute depends on. The tab is keyed by the pair of its
// pane and its place in the pane, so no number of tabs makes two alike.
struct DockKey {
    TabKey tab;
    TreeId tree;
    Follow follow = Follow::Folder;
    std::optional<std::string> pinned;
};
bool same_key(const DockKey& a, const DockKey& b);

// Optional paths compared component by component (same_path of base/path_key.hpp).
bool same_opt_path(const std::optional<std::string>& a, const std::optional<std::string>& b);

// The change check's answer and what it was computed from.
struct ChangeCheck {
    std::string folder;
    std::uint64_t listing_version = 0;
    EntrySnapshot entries;  // held, so a later listing is never taken for this one
    TreeId tree;
    bool changed = false;
};

// The one summing worker of the dock: a slot for the latest request, a
// stop flag per request that a newer one sets, and a slot for the result.
// Its thread ("vornik-facts") starts with the first request and ends once
// the dock is gone.
class FactsWorker {
public:
    FactsWorker() = default;
    ~FactsWorker();
    FactsWorker(const FactsWorker&) = delete;
    FactsWorker& operator=(const FactsWorker&) = delete;

    // Asks for the facts of `path` in `tree`, giving up any older request;
    // returns the request's number.
    std::uint64_t request(std::shared_ptr<const ScanNode> tree, NodePath path,
                          std::shared_ptr<Repainter> repaint);
    // The answer to request `id` once it is there: the facts, or nothing
    // when the path led to no node. Nothing at all while it is being worked.
    std::optional<std::optional<FolderFacts>> take(std::uint64_t id);
    // How many walks run right now (never more than one).
    static int walks_running();
    // How many facts threads are alive in the process.
    static int threads_alive();
    // For tests: called on the facts thread with true before each walk
    // starts, and with false once its answer is there to take.
    static void set_walk_hook(std::function<void(bool starting)> hook);

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

// The running facts request.
struct FactsJob {
    NodePath node;
    TreeId tree;
    std::uint64_t id = 0;
};

// The dock's live record, one inside App, never saved.
struct DockState {
    std::optional<std::string> folder;
    std::optional<DockKey> key;
    std::optional<NodePath> facts_node;
    TreeId facts_tree;
    FolderFacts facts;
    std::optional<DockTarget> target;  // none: not computed yet
    // Not set (outer none), none, or the node of the list's focused item.
    std::optional<std::optional<NodePath>> list_focus_node;
    std::optional<ChangeCheck> change_check;
    // The analysis's tree generation the dock last picked its place for.
    std::uint32_t tree_generation = 0;
    std::optional<NodePath> shown_node;
    std::optional<NodePath> menu_node;
    std::vector<NodePath> outlined;
    std::optional<FactsJob> facts_job;
    // A kept analysis that covers the folder but was not put back because
    // the current one would be lost: its root, for the switch button.
    std::optional<std::string> restorable_root;
    std::shared_ptr<FactsWorker> worker = std::make_shared<FactsWorker>();

    // Forgets the key and the change check: the next upkeep recomputes.
    void reset() {
        key.reset();
        change_check.reset();
    }
};

inline constexpr std::size_t kMaxOutlined = 500;

// The tree both maps show: the filtered view's while one is installed.
std::shared_ptr<const ScanNode> current_tree(const AnalysisPage& page);

// The focused tab's finished listing: its folder, its change counter and
// its entries; none while it reads, after an error, or on the drives page.
struct FocusedListing {
    std::string folder;
    std::uint64_t version = 0;
    EntrySnapshot entries;
};

// What the dock shows for a folder, by the current tree (a file, a
// missing name or a case-only difference is not analysed).
DockTarget dock_target(const BrowserEnv& app, const std::optional<std::string>& folder);

// What the dock sees of the file manager's focused tab, which the Files
// workspace answers, asked only when needed: the tab's key (none without
// panes), the focused entry, the paths of the selected items (members of a
// grouped row included) and the finished listing; and what the dock does
// to the panes: make one name the only selected, focused and anchor item
// (scrolled to), and take the keys from the lists.
struct DockFollowed {
    std::function<std::optional<TabKey>()> tab_key;
    std::function<std::optional<FolderEntry>()> focused_entry;
    std::function<std::vector<std::string>()> selected_items;
    std::function<std::optional<FocusedListing>()> listing;
    std::function<void(const std::string& name)> select_only;
    std::function<void()> release_keys;
    // The focused tab's folder; none on the drives page or without panes.
    std::optional<std::string> tab_folder() const {
        auto key = tab_key ? tab_key() : std::nullopt;
        return key ? key->folder : std::nullopt;
    }
};

// Once a frame for the Files and Remote desks (and right after a tile
// click): collects the facts, and when the inputs changed picks the folder,
// its target, the map's focus and selection and the outlined items.
void dock_upkeep(BrowserEnv& app, const gui::Frame& frame, const DockFollowed& followed);

// Puts the kept analysis whose root leads `folder` back as the current
// one; false when there is none.
bool restore_kept_analysis(BrowserEnv& app, std::string_view folder);

// The items the maps outline while the Files or Remote workspace shows.
std::vector<NodePath> dock_outline_paths(const BrowserEnv& app);

// --- the information line's logic ---------------------------------------

// The later of the analysis time and the newest refresh of a folder that
// holds `path`.
std::int64_t reference_time(std::int64_t analysed_at, const std::vector<std::pair<std::string, std::uint64_t>>& refreshed,
                            std::string_view path);

// Whether a folder's listing differs from its node of the analysis: an
// analysed item gone, a file's size changed, a file become a folder or the
// reverse, or an entry written more than 2 seconds after `reference` (or
// after the program's own last change of it, by `own_change` of its name:
// Unix seconds, 0 for none).
using OwnChangeTime = std::function<std::int64_t(std::string_view name)>;
bool listing_differs(const EntryList& entries, const ScanNode& node, std::int64_t reference,
                     const OwnChangeTime& own_change = {});

enum class DockStatus : std::uint8_t { Scanning, NoFolder, NotAnalysed, Changed, Filtered, Analysed };
std::string_view status_word(DockStatus status);
DockStatus dock_status_of(bool scanning, const std::optional<DockTarget>& target, bool changed, bool skipped_files);
// The word's hover text by the flags; empty for none.
std::string_view status_hover(bool changed, bool skipped_files);

// The change check for this frame, from the cache when its inputs are the
// same (a Pinned dock, a missing listing or tree never changes it).
bool dock_changed_flag(BrowserEnv& app, const std::optional<DockTarget>& target);

// The filter in force as the Filtered line describes it.
struct FilterDescription {
    std::vector<std::string> parts;
    bool only = false;
    // The parts joined by " · ", then ": " and what the map does.
    std::string text() const;
};
FilterDescription describe_filter(const FilterSpec& spec, bool duplicates_only, FilterMode mode);
// The filter of the analysis workspace.
FilterDescription describe_filter(const BrowserEnv& app);
// "Clear Filter": every part of the filter off, duplicates-only too; the mode stays.
void clear_dock_filter(BrowserEnv& app);

// "{} {} · {} files" and the other lines of background work, in order.
std::vector<std::string> jobs_chip_lines(const BrowserEnv& app);
// The chip's text: one line, or "{} and {} more", kept to 60 characters
// with "…" after a cut.
std::string jobs_chip_text(const std::vector<std::string>& lines);

}  // namespace quill
