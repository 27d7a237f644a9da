/*
 * Keeps the dock's map and facts in step with the focused tab. Each upkeep pass builds a key from
 * the tab, the current tree and the preferences; when the key changes, it resolves a folder to a
 * node, moves the map's focus and selection there and asks a background thread for that folder's
 * facts. The answer is collected by request id in a later pass, so a walk never holds up a frame.
 * The remaining functions compare the tab's listing with the analysed tree to find a status, and
 * word the filter and the running jobs for display.
 */
#include "app/browser/dock.hpp"

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include <fmt/format.h>

#include "app/analysis/custom.hpp"
#include "app/analysis/lifecycle.hpp"
#include "app/analysis/tree_change.hpp"
#include "app/browser/browser_env.hpp"
#include "app/shell/format.hpp"
#include "base/path.hpp"
#include "base/thread.hpp"
#include "base/utf8.hpp"
#include "scan/categories.hpp"

namespace quill {

using namespace std::chrono_literals;

// --- identities and paths ------------------------------------------------------

bool same_tree(const TreeId& a, const std::shared_ptr<const ScanNode>& b) {
    // Compares control blocks, not addresses, so a new tree allocated where an old one lay is not
    // mistaken for it. A tree that is gone matches nothing here.
    if (!b || a.expired()) return false;
    return !a.owner_before(b) && !b.owner_before(a);
}

// Two expired ids count as equal, unlike in the overload above: a key without a tree then equals
// the next such key, and the dock is not picked anew in every pass.
bool same_tree(const TreeId& a, const TreeId& b) {
    if (a.expired() || b.expired()) return a.expired() && b.expired();
    return !a.owner_before(b) && !b.owner_before(a);
}

bool same_opt_path(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (!a || !b) return !a && !b;
    return same_path(*a, *b);
}

// Must cover whatever dock_upkeep picks from. An input left out here would let the dock keep its
// old folder after that input changed.
bool same_key(const DockKey& a, const DockKey& b) {
    return same_opt_path(a.tab.folder, b.tab.folder) && a.tab.pane == b.tab.pane && a.tab.tab == b.tab.tab &&
           a.tab.focused == b.tab.focused && a.tab.selected == b.tab.selected && same_tree(a.tree, b.tree) &&
           a.follow == b.follow && same_opt_path(a.pinned, b.pinned);
}

// --- the facts worker -------------------------------------------------------------

namespace {
// Both counters are shared by all workers of the process.
std::atomic<int> g_walks{0};
std::atomic<int> g_threads{0};
std::mutex g_walk_hook_lock;
std::function<void(bool)> g_walk_hook;

// Hands out a copy, so the hook runs without the lock held and may itself call set_walk_hook
// without a deadlock.
std::function<void(bool)> walk_hook() {
    std::lock_guard guard(g_walk_hook_lock);
    return g_walk_hook;
}
}  // namespace

// Owned jointly by the worker and its detached thread, so the thread can finish its round after
// the worker is destroyed. The lock guards all the fields.
struct FactsWorker::Shared {
    std::mutex lock;
    std::condition_variable wake;
    struct Request {
        std::shared_ptr<const ScanNode> tree;
        NodePath path;
        std::uint64_t id = 0;
        std::shared_ptr<std::atomic<bool>> stop;
        std::shared_ptr<Repainter> repaint;
    };
    // A single slot, not a queue: with request 1 being walked, request 2 waiting and request 3
    // arriving, 1 is stopped, 2 is dropped and 3 gets the answer.
    std::optional<Request> pending;                                   // the latest request not taken yet
    // Null while no walk is under way.
    std::shared_ptr<std::atomic<bool>> working_stop;                  // the walk under way's flag
    // The id, then the facts, which are empty when the path led to no node in the tree.
    std::optional<std::pair<std::uint64_t, std::optional<FolderFacts>>> done;  // the latest answer
    std::uint64_t last_id = 0;
    bool started = false;
    bool closing = false;
};

namespace {

// Takes its share of the state by value and loops until closing is set. It sleeps while no request
// is pending.
void facts_thread(std::shared_ptr<FactsWorker::Shared> s) {
    g_threads.fetch_add(1);
    for (;;) {
        FactsWorker::Shared::Request req;
        {
            std::unique_lock guard(s->lock);
            // The condition also covers a wake-up sent before the wait began and spurious ones.
            // Closing is tested first, so a request still pending at shutdown is not walked.
            s->wake.wait(guard, [&] { return s->closing || s->pending.has_value(); });
            if (s->closing) break;
            req = std::move(*s->pending);
            s->pending.reset();
            // Set under the same lock that empties the slot: a newer request finds either the
            // pending entry to replace or this flag to raise, with no gap between them.
            s->working_stop = req.stop;
        }
        std::optional<FolderFacts> facts;
        bool stopped = false;
        {
            if (auto hook = walk_hook()) hook(true);
            g_walks.fetch_add(1);
            // The request's own reference keeps the tree alive during the walk, even if the
            // interface has installed another one meanwhile.
            const ScanNode* node = req.tree ? node_at(*req.tree, req.path) : nullptr;
            if (node) {
                // Empty facts from an existing node are taken to mean that the walk was stopped; a
                // missing node leaves stopped false, so its empty answer is still delivered.
                facts = folder_facts(*node, *req.stop);
                stopped = !facts;
            }
            g_walks.fetch_sub(1);
        }
        // The tree goes with the request, on this thread.
        req.tree.reset();
        {
            std::lock_guard guard(s->lock);
            s->working_stop.reset();
            // The flag is read again under the lock because a newer request may have raised it
            // just after the walk finished; the outdated answer is then not stored.
            if (!stopped && !req.stop->load()) s->done.emplace(req.id, std::move(facts));
        }
        if (auto hook = walk_hook()) hook(false);
        // Comes after the answer is stored, so the frame it brings about can already collect it.
        if (!stopped && req.repaint) req.repaint->request();
    }
    g_threads.fetch_sub(1);
}

}  // namespace

// Does not wait for the thread: it raises both flags, drops the pending request and wakes the
// sleeper, which then leaves its loop.
FactsWorker::~FactsWorker() {
    if (!shared_) return;
    std::lock_guard guard(shared_->lock);
    shared_->closing = true;
    if (shared_->working_stop) shared_->working_stop->store(true);
    shared_->pending.reset();
    shared_->wake.notify_all();
}

// Replaces whatever was asked before, whether waiting, being walked or answered but not collected.
// Ids start at 1 and grow, so an answer can be matched to its request.
std::uint64_t FactsWorker::request(std::shared_ptr<const ScanNode> tree, NodePath path,
                                   std::shared_ptr<Repainter> repaint) {
    if (!shared_) shared_ = std::make_shared<Shared>();
    bool start = false;
    std::uint64_t id = 0;
    std::optional<Shared::Request> dropped;
    {
        std::lock_guard guard(shared_->lock);
        id = ++shared_->last_id;
        if (shared_->working_stop) shared_->working_stop->store(true);
        // Moved out rather than overwritten, so that an old tree is not torn down while the lock
        // is held.
        dropped = std::move(shared_->pending);
        shared_->pending = Shared::Request{std::move(tree), std::move(path), id,
                                           std::make_shared<std::atomic<bool>>(false), std::move(repaint)};
        shared_->done.reset();
        start = !shared_->started;
        shared_->started = true;
        shared_->wake.notify_all();
    }
    // A replaced request may hold the last reference to an old tree.
    if (dropped && dropped->tree) free_off_thread(std::move(dropped->tree));
    // Runs once per worker, on the first request; later requests only wake the thread. The
    // captured pointer keeps the shared state alive for it.
    if (start) spawn_detached("vornik-facts", [s = shared_] { facts_thread(s); });
    return id;
}

// The outer optional is empty while this id has no answer; the inner one is empty when the walk
// ended without facts. An answer can be taken once, as it is moved out.
std::optional<std::optional<FolderFacts>> FactsWorker::take(std::uint64_t id) {
    if (!shared_) return std::nullopt;
    std::lock_guard guard(shared_->lock);
    if (!shared_->done || shared_->done->first != id) return std::nullopt;
    auto out = std::move(shared_->done->second);
    shared_->done.reset();
    return out;
}

int FactsWorker::walks_running() { return g_walks.load(); }
int FactsWorker::threads_alive() { return g_threads.load(); }

// Replaces the hook for later calls; a copy already fetched by a facts thread can still run after
// this returns. The hook is called on that thread, so it must cope with that.
void FactsWorker::set_walk_hook(std::function<void(bool)> hook) {
    std::lock_guard guard(g_walk_hook_lock);
    g_walk_hook = std::move(hook);
}

// --- the focused tab -------------------------------------------------------------

std::shared_ptr<const ScanNode> current_tree(const AnalysisPage& page) {
    // A filter's tree comes before the full one, so applying or clearing a filter changes the
    // dock's key and the tree the facts are walked on.
    if (page.view.filtered && page.view.filtered->tree) return page.view.filtered->tree;
    return page.current.tree;
}

// A target is a node only when the shown tree holds the path as a folder. A path that turns out to
// be a file counts as not analysed.
DockTarget dock_target(const BrowserEnv& app, const std::optional<std::string>& folder) {
    if (!folder) return DockTarget::no_folder();
    const ScanNode* tree = app.analysis.shown_tree();
    if (!tree) return DockTarget::not_analysed();
    auto path = tree_path_of(app, *folder);
    if (!path) return DockTarget::not_analysed();
    const ScanNode* node = node_at(*tree, *path);
    if (!node || !node->is_dir) return DockTarget::not_analysed();
    return DockTarget::at(std::move(*path));
}

// Moves the analysis out of the kept list and installs it as the current one. Returns false, with
// nothing installed, when none is kept for the folder.
bool restore_kept_analysis(BrowserEnv& app, std::string_view folder) {
    AnalysisPage& page = app.analysis;
    auto kept = take_kept_analysis(page.kept, folder);
    if (!kept) return false;
    install_analysis(app, std::move(*kept));
    return true;
}

namespace {

// The node of each selected entry of the focused tab, in display order,
// up to the limit; entries the analysis does not hold are skipped. The
// folder's children are indexed by name once.
std::vector<NodePath> selected_nodes(const BrowserEnv& app, const TabKey& tab, const DockFollowed& followed) {
    std::vector<NodePath> out;
    // A single selected item needs no outline here, since the focused item becomes the map's
    // selection in dock_upkeep.
    if (!tab.folder || tab.selected < 2) return out;
    const ScanNode* tree = app.analysis.shown_tree();
    if (!tree) return out;
    auto folder = tree_path_of(app, *tab.folder);
    if (!folder) return out;
    const ScanNode* node = node_at(*tree, *folder);
    if (!node || !node->is_dir) return out;
    // The keys view the names inside the tree's nodes, so the index must not outlive the tree.
    std::unordered_map<std::string_view, std::uint32_t> index;
    index.reserve(node->children.size());
    for (std::uint32_t i = 0; i < node->children.size(); ++i) index.emplace(node->children[i].name, i);
    const std::string& dir = *tab.folder;
    for (const std::string& full : followed.selected_items()) {
        if (out.size() >= kMaxOutlined) break;
        std::string_view name(full);
        // Selected items are full paths while the index holds bare names: in "/a/b", the item
        // "/a/b/c.txt" loses the folder and then the slash, and "c.txt" is looked up.
        if (name.size() > dir.size() && name.substr(0, dir.size()) == dir) {
            name.remove_prefix(dir.size());
            while (!name.empty() && name.front() == '/') name.remove_prefix(1);
        }
        auto it = index.find(name);
        if (it == index.end()) continue;
        // A node path is a chain of child positions: child 5 of the folder {2, 0} is {2, 0, 5}.
        NodePath p = *folder;
        p.push_back(it->second);
        out.push_back(std::move(p));
    }
    return out;
}

}  // namespace

// Meant to be called again and again: the steps up to the key check are cheap, and the rest runs
// only when the key has changed. The order counts, as later steps use the folder, target and tree
// settled by earlier ones.
void dock_upkeep(BrowserEnv& app, const gui::Frame& frame, const DockFollowed& followed) {
    DockState& dock = app.dock;
    const DockPrefs& prefs = app.files_prefs.dock;
    // 0: a tree installed or read again since: everything is picked anew.
    if (dock.tree_generation != app.analysis.tree_generation) {
        dock.reset();
        // Stored after the reset, so the new generation stays whatever the reset clears.
        dock.tree_generation = app.analysis.tree_generation;
    }
    // 1: the facts.
    if (dock.facts_job) {
        // An answer without facts still ends the job, but the facts shown before stay in place.
        if (auto answer = dock.worker->take(dock.facts_job->id)) {
            if (*answer) {
                dock.facts_node = dock.facts_job->node;
                dock.facts_tree = dock.facts_job->tree;
                dock.facts = std::move(**answer);
            }
            dock.facts_job.reset();
        } else {
            // Asks for another frame so that the answer is looked for again even if nothing else
            // causes a repaint.
            frame.request_repaint_after(60ms);
            if (!prefs.open) return;
        }
    }
    // 2: a closed dock only collects.
    if (!prefs.open) return;
    // 3: the key.
    const std::shared_ptr<const ScanNode> tree = current_tree(app.analysis);
    DockKey key;
    const std::optional<TabKey> tab = followed.tab_key();
    if (tab) key.tab = *tab;
    key.tree = tree;
    key.follow = prefs.follow;
    key.pinned = prefs.pinned;
    if (dock.key && same_key(*dock.key, key)) return;
    dock.key = key;
    // 4: the folder.
    std::optional<std::string> folder;
    const std::optional<std::string>& tab_folder = key.tab.folder;
    switch (prefs.follow) {
        case Follow::Folder: folder = tab_folder; break;
        // With nothing pinned yet, this behaves like following the tab's folder.
        case Follow::Pinned: folder = prefs.pinned ? prefs.pinned : tab_folder; break;
        case Follow::Selection: {
            if (!tab_folder) break;
            folder = tab_folder;
            // In "/a", a focused folder "b" shows "/a/b"; a focused file, or no focused entry,
            // leaves "/a".
            if (auto entry = followed.focused_entry(); entry && entry->is_dir) folder = quill::join(*tab_folder, entry->name);
            break;
        }
    }
    // 5: the target.
    DockTarget target = dock_target(app, folder);
    // 6: a kept analysis of the folder comes back at once, but only when
    // the current one is kept in its place: a current analysis too large
    // to keep is never thrown away by browsing.
    dock.restorable_root.reset();
    // Not tried during a scan, so the current analysis is not swapped while one is running.
    if (folder && target.kind == DockTarget::Kind::NotAnalysed && !app.analysis.scanning()) {
        const auto it = std::find_if(app.analysis.kept.begin(), app.analysis.kept.end(), [&](const Analysis& k) {
            return leads_path(k.root_path, *folder);
        });
        if (it != app.analysis.kept.end()) {
            // No current tree counts as kept, since nothing would be lost by the swap.
            const bool current_kept = !app.analysis.current.tree || keepable(app.analysis.current.tree.get(), app.analysis.current.root_path);
            if (current_kept) {
                restore_kept_analysis(app, *folder);
                target = dock_target(app, folder);
                // The key was built with the tree from before the restore. Clearing it makes the
                // next pass pick everything again from the restored one.
                dock.key.reset();
            } else {
                dock.restorable_root = it->root_path;
            }
        }
    }
    // 7: the map's folder and the facts.
    if (target.is_node()) {
        // Without a node this whole step is passed over, so the map's focus and the last facts
        // stay as they were.
        const NodePath& path = target.node;
        if (app.analysis.view.focus != path) app.analysis.view.focus = path;
        dock.shown_node = path;
        // Read again, because the restore above may have replaced the tree the key was built from.
        const std::shared_ptr<const ScanNode> now_tree = current_tree(app.analysis);
        // Both the path and the tree must match: positions such as {2, 0} can lead to a different
        // folder in another tree.
        const bool have = dock.facts_node && *dock.facts_node == path && same_tree(dock.facts_tree, now_tree);
        const bool asked = dock.facts_job && dock.facts_job->node == path && same_tree(dock.facts_job->tree, now_tree);
        // Back at the folder whose facts are shown while another's are still
        // being worked: that answer would replace the right facts with the
        // other folder's, so it is no longer waited for.
        if (have && dock.facts_job && !asked) dock.facts_job.reset();
        if (!have && !asked && now_tree) {
            const std::uint64_t id = dock.worker->request(now_tree, path, frame.repaint);
            dock.facts_job = FactsJob{path, now_tree, id};
            frame.request_repaint_after(60ms);
        }
    }
    // 8.
    dock.folder = folder;
    dock.target = target;
    // 9: the list's focused item becomes the map's selection.
    std::optional<NodePath> selected;
    if (tab && tab_folder && key.tab.focused) {
        const auto entry = followed.focused_entry();
        // A focused folder that the map itself is showing is not also marked as the selection
        // inside it.
        const bool shown_folder = prefs.follow == Follow::Selection && entry && entry->is_dir;
        if (!shown_folder) selected = tree_path_of(app, quill::join(*tab_folder, *key.tab.focused));
    }
    app.analysis.view.selection = selected;
    dock.list_focus_node = selected;
    // 10: the outlined items.
    dock.outlined = tab ? selected_nodes(app, key.tab, followed) : std::vector<NodePath>{};
}

std::vector<NodePath> dock_outline_paths(const BrowserEnv& app) {
    if (app.workspace() == Workspace::Analysis) return {};
    return app.dock.outlined;
}

// --- the information line -----------------------------------------------------

std::int64_t reference_time(std::int64_t analysed_at, const std::vector<std::pair<std::string, std::uint64_t>>& refreshed,
                            std::string_view path) {
    // Takes the latest time that covers the path: with the analysis at 1000 and "/a" refreshed at
    // 1500, "/a/b" gives 1500 and "/c" gives 1000.
    std::int64_t t = analysed_at;
    for (const auto& [folder, at] : refreshed) {
        if (!path_inside(path, folder)) continue;
        // Clamped before the cast, as a larger unsigned value would turn negative and lose against
        // the analysis time.
        const std::int64_t s = at > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(at);
        t = std::max(t, s);
    }
    return t;
}

namespace {

// The listing's entries by name, in one flat table of positions (open
// addressing), so a folder of hundreds of thousands of entries is indexed
// without an allocation per entry.
class NameIndex {
public:
    // Keeps a reference to the list, which must outlive the index and stay unchanged.
    explicit NameIndex(const EntryList& entries) : entries_(entries) {
        // The size is a power of two at least twice the entry count, so the mask can replace a
        // division: 100 entries give 256 slots and mask 255. At least half the slots stay empty,
        // which is what ends each probe.
        std::size_t n = 16;
        while (n < entries.size() * 2) n <<= 1;
        mask_ = n - 1;
        slots_.assign(n, kEmpty);
        for (std::uint32_t i = 0; i < entries.size(); ++i) {
            std::size_t at = std::hash<std::string_view>{}(entries[i].name) & mask_;
            while (slots_[at] != kEmpty) at = (at + 1) & mask_;
            slots_[at] = i;
        }
    }
    // Follows the same probe sequence as the insertion, so the first empty slot proves the name
    // absent. Of two equal names the earlier entry is found.
    const FolderEntry* find(std::string_view name) const {
        std::size_t at = std::hash<std::string_view>{}(name) & mask_;
        while (slots_[at] != kEmpty) {
            const FolderEntry& e = entries_[slots_[at]];
            if (e.name == name) return &e;
            at = (at + 1) & mask_;
        }
        return nullptr;
    }

private:
    static constexpr std::uint32_t kEmpty = UINT32_MAX;
    const EntryList& entries_;
    std::vector<std::uint32_t> slots_;
    std::size_t mask_ = 0;
};

}  // namespace

// Goes from the tree to the listing, then checks times from the listing alone. An entry the tree
// lacks is not a difference by itself, since the scan may have skipped it; only its time can show
// a change.
bool listing_differs(const EntryList& entries, const ScanNode& node, std::int64_t reference,
                     const OwnChangeTime& own_change) {
    if (!node.children.empty() && entries.empty()) return true;
    const NameIndex by_name(entries);
    for (const ScanNode& child : node.children) {
        const FolderEntry* e = by_name.find(child.name);
        if (!e) return true;
        // A file become a folder (or the reverse) has changed, whatever its time.
        if (e->is_dir != child.is_dir) return true;
        if (!child.is_dir && e->size != child.size) return true;
    }
    // Without a positive reference time only names, kinds and file sizes are compared.
    if (reference > 0 && !entries.empty()) {
        // Allows a slack of 2 and avoids overflow near the maximum: with reference 1000, a time of
        // 1002 passes and 1003 is looked at further.
        const std::int64_t limit = reference > INT64_MAX - 2 ? INT64_MAX : reference + 2;
        for (const FolderEntry& e : entries) {
            if (e.modified == 0 || e.modified <= limit) continue;
            // A late time is excused when the program made the change itself: an own change at
            // 1005 covers times up to 1007. Zero means no own change is known.
            const std::int64_t own = own_change ? own_change(e.name) : 0;
            if (own == 0 || e.modified > own + 2) return true;
        }
    }
    return false;
}

std::string_view status_word(DockStatus status) {
    switch (status) {
        case DockStatus::Scanning: return "Scanning";
        case DockStatus::NoFolder: return "No folder";
        case DockStatus::NotAnalysed: return "Not analysed";
        case DockStatus::Changed: return "Changed since analysis";
        case DockStatus::Filtered: return "Analysed with filters";
        case DockStatus::Analysed: return "Analysed";
    }
    return "";
}

// The order of the tests is the priority: a scan hides every other state, and a change outranks
// skipped files.
DockStatus dock_status_of(bool scanning, const std::optional<DockTarget>& target, bool changed, bool skipped_files) {
    if (scanning) return DockStatus::Scanning;
    if (!target || target->kind == DockTarget::Kind::NoFolder) return DockStatus::NoFolder;
    if (target->kind == DockTarget::Kind::NotAnalysed) return DockStatus::NotAnalysed;
    if (changed) return DockStatus::Changed;
    if (skipped_files) return DockStatus::Filtered;
    return DockStatus::Analysed;
}

// Tests in the same order as dock_status_of, so the explanation fits the word shown. Empty when
// neither flag is set.
std::string_view status_hover(bool changed, bool skipped_files) {
    if (changed)
        return "Items here were added, removed or changed after the analysis. Refresh Analysis scans this folder again.";
    if (skipped_files)
        return "The scan skipped small or old files (Settings > Filtering), so sizes may be lower than on disk.";
    return {};
}

bool dock_changed_flag(BrowserEnv& app, const std::optional<DockTarget>& target) {
    if (!target || !target->is_node()) return false;
    // A pinned dock may show another folder than the tab, so the tab's listing says nothing about
    // it.
    if (app.files_prefs.dock.follow == Follow::Pinned) return false;
    auto listing = app.focused_tab.listing();
    if (!listing) return false;
    const std::shared_ptr<const ScanNode> tree = current_tree(app.analysis);
    if (!tree) return false;
    DockState& dock = app.dock;
    // The comparison visits every entry, so its result is reused while the folder, listing
    // version, entries and tree are the same.
    if (const auto& c = dock.change_check; c && same_path(c->folder, listing->folder) &&
                                           c->listing_version == listing->version && c->entries == listing->entries &&
                                           same_tree(c->tree, tree))
        return c->changed;
    bool changed = false;
    // A filter's tree lacks files on purpose, and comparing it with the disk would report false
    // changes.
    if (!app.analysis.view.filtered) {
        if (auto path = tree_path_of(app, listing->folder)) {
            const ScanNode* node = node_at(*tree, *path);
            if (node && node->is_dir && listing->entries) {
                const std::int64_t ref = reference_time(static_cast<std::int64_t>(app.analysis.current.analysed_at),
                                                        app.analysis.current.refreshed, listing->folder);
                // The program's own changes of entries here.
                std::unordered_map<std::string_view, std::int64_t> own;
                // Only direct children of the listed folder count; a change deeper down is not
                // matched to an entry here.
                for (const auto& [item, at] : app.analysis.current.own_changes)
                    if (equal(parent(item), listing->folder)) own[name(item)] = static_cast<std::int64_t>(at);
                changed = listing_differs(*listing->entries, *node, ref, [&own](std::string_view entry) {
                    const auto it = own.find(entry);
                    return it == own.end() ? std::int64_t{0} : it->second;
                });
            }
        }
    }
    dock.change_check = ChangeCheck{listing->folder, listing->version, listing->entries, tree, changed};
    return changed;
}

// --- the filter's description ---------------------------------------------------

std::string FilterDescription::text() const {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += " \u00B7 ";
        out += parts[i];
    }
    out += ": ";
    out += only ? "the map is built from matching files only" : "other files are blanked out, the layout is kept";
    return out;
}

FilterDescription describe_filter(const FilterSpec& spec, bool duplicates_only, FilterMode mode) {
    FilterDescription d;
    // Zero means no restriction by kind, so no part is written for it.
    if (spec.categories != 0) {
        std::string kinds;
        // Relies on Other being the last category; one placed after it would be left out of the
        // text.
        for (unsigned c = 0; c <= static_cast<unsigned>(FileCategory::Other); ++c) {
            const auto cat = static_cast<FileCategory>(c);
            if ((spec.categories & category_bit(cat)) == 0) continue;
            if (!kinds.empty()) kinds += ", ";
            kinds += category_label(cat);
        }
        d.parts.push_back(std::move(kinds));
    }
    if (spec.pattern) d.parts.push_back("Custom: " + std::string(trim_unicode(spec.pattern->text)));
    if (spec.min_size) d.parts.push_back("larger than " + format_size(spec.min_size));
    if (spec.max_size) d.parts.push_back("smaller than " + format_size(spec.max_size));
    // Read before the duplicates part is added: with duplicates as the only restriction, d.only
    // stays false even in FilterMode::Only.
    const bool other_parts = !d.parts.empty();
    if (duplicates_only) d.parts.push_back("duplicates only");
    d.only = mode == FilterMode::Only && other_parts;
    return d;
}

FilterDescription describe_filter(const BrowserEnv& app) {
    const AnalysisPage& page = app.analysis;
    // The duplicates switch counts only while the spotlight is on as well.
    return describe_filter(page.custom.filter, page.side.dupes_only && page.side.spotlight, page.custom.prefs.mode);
}

void clear_dock_filter(BrowserEnv& app) {
    AnalysisPage& page = app.analysis;
    clear_all_filters(page.custom);
    page.side.dupes_only = false;
}

// --- the jobs chip's text --------------------------------------------------------

std::vector<std::string> jobs_chip_lines(const BrowserEnv& app) {
    // The order matters to jobs_chip_text, which shows the first line in full and only counts the
    // others; a scan therefore comes first.
    std::vector<std::string> lines;
    const AnalysisPage& page = app.analysis;
    if (page.scanning())
        lines.push_back(fmt::format("{} {} \u00B7 {}", page.scan->refresh ? "Refreshing" : "Scanning",
                                    path_lossy_string(page.scan->path),
                                    count_text(page.scan->progress->files.load(), "file", "files")));
    if (page.side.dupe_job) lines.emplace_back("Finding duplicates");
    if (page.filter_work.job) lines.emplace_back("Applying the filter");
    return lines;
}

// Three lines give the first one and "and 2 more".
std::string jobs_chip_text(const std::vector<std::string>& lines) {
    if (lines.empty()) return {};
    std::string text = lines.size() == 1 ? lines.front() : fmt::format("{} and {} more", lines.front(), lines.size() - 1);
    // Counts code points rather than bytes, so the cut cannot split a UTF-8 character. A text of
    // 61 points keeps 60 and gains the ellipsis.
    const std::u32string points = to_u32(text);
    if (points.size() <= 60) return text;
    return from_u32(std::u32string_view(points).substr(0, 60)) + "\u2026";
}

}  // namespace quill
