/*
 * Moves a file manager over a scan tree and keeps it in step with the map. Folders and items are
 * addressed by child positions, which hold for one tree only, so tabs and history store
 * file-system paths and turn them back into positions when shown. Moves and selections made here
 * are recorded in seen_focus and seen_selected; at the start of a frame sync_browser compares
 * those records with the page, and a difference means something else moved. Display orders are
 * computed on demand and cached, large ones on a worker thread.
 */
#include "app/browser/browser.hpp"

#include <algorithm>
#include <execution>
#include <limits>
#include <system_error>

#include "app/analysis/tree_change.hpp"
#include "app/browser/browser_env.hpp"
#include "app/analysis/node_commands.hpp"
#include "app/commands/item_commands.hpp"
#include "base/natural_order.hpp"
#include "base/path.hpp"
#include "base/thread.hpp"
#include "scan/categories.hpp"

namespace quill {
namespace {

const ScanNode* shown(const BrowserEnv& app) { return app.analysis.shown_tree(); }

// The folder node a path leads to in the shown tree, or nullptr.
const ScanNode* folder_at(const BrowserEnv& app, const NodePath& path) {
    const ScanNode* root = shown(app);
    if (!root) return nullptr;
    const ScanNode* node = node_at(*root, path);
    return node && node->is_dir ? node : nullptr;
}

// A node path with no file-system path falls back to the scan's root path.
std::string fs_path(const BrowserEnv& app, const NodePath& path) {
    return app.analysis.node_fs_path(path).value_or(app.analysis.current.root_path);
}

// Whether the tree seen last is the one shown now (both none counts too).
bool seen_tree_is(const std::weak_ptr<const ScanNode>& seen, const std::shared_ptr<const ScanNode>& now) {
    // Compares ownership, not addresses: a new tree allocated where a freed one lay still counts
    // as different.
    return !seen.owner_before(now) && !now.owner_before(seen) && !seen.expired() == static_cast<bool>(now);
}

// Sets the folder, `App::focus` and what the browser saw of it.
void show_and_focus(BrowserEnv& app, NodePath path) {
    set_browser_path(app, path);
    // Focus and seen_focus must change together, or step 3 of sync_browser would take this move
    // for one made on the map.
    app.analysis.view.focus = path;
    app.browser.seen_focus = std::move(path);
}

// The selected item when it is a child of the current folder: its position.
std::optional<std::uint32_t> selected_here(const BrowserEnv& app) {
    const auto& sel = app.analysis.view.selection;
    const NodePath& here = app.browser.path;
    // Only a direct child counts: with folder {2} shown, selection {2,5} gives 5, while {2,5,1}
    // and {3,5} give nothing.
    if (!sel || sel->size() != here.size() + 1 || !path_starts_with(*sel, here)) return std::nullopt;
    return sel->back();
}

NodePath child_of(const NodePath& folder, std::uint32_t position) {
    NodePath p = folder;
    p.push_back(position);
    return p;
}

// Makes the position `App::selected` without touching the multi-selection.
void make_selected(BrowserEnv& app, std::uint32_t position) {
    NodePath item = child_of(app.browser.path, position);
    app.analysis.expand_to_node(item);
    // Without this record, step 4 of sync_browser would see an outside selection and clear the
    // multi-selection being built.
    app.browser.seen_selected = std::move(item);
}

}  // namespace

const char* browser_sort_label(BrowserSort sort) {
    switch (sort) {
    case BrowserSort::Name: return "Name";
    case BrowserSort::Size: return "Size";
    case BrowserSort::Kind: return "Kind";
    case BrowserSort::Items: return "Items";
    case BrowserSort::LastChange: return "Last change";
    }
    return "Size";
}

// Sorts positions rather than nodes, so the result can index folder.children and the tree stays
// untouched.
std::vector<std::uint32_t> browser_child_order(const ScanNode& folder, BrowserSort sort, bool reversed) {
    const auto& kids = folder.children;
    std::vector<std::uint32_t> order(kids.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::vector<std::string> kinds;
    if (sort == BrowserSort::Kind) {
        // Kind names are worked out once per child, because the comparison asks for them many
        // times during a sort.
        kinds.reserve(kids.size());
        for (const ScanNode& c : kids) kinds.push_back(kind_name(c.name, c.is_dir));
    }
    const bool folders_first = sort == BrowserSort::Name || sort == BrowserSort::Kind;
    const bool descending = sort == BrowserSort::Size || sort == BrowserSort::Items || sort == BrowserSort::LastChange;
    auto primary = [&](std::uint32_t a, std::uint32_t b) -> std::strong_ordering {
        const ScanNode& x = kids[a];
        const ScanNode& y = kids[b];
        switch (sort) {
        case BrowserSort::Name: return natural_cmp(x.name, y.name);
        case BrowserSort::Size: return x.size <=> y.size;
        case BrowserSort::Kind: {
            const int c = kinds[a].compare(kinds[b]);
            return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
        }
        case BrowserSort::Items:
            // Folders rank above files here; since Items sorts descending, they come first until
            // the direction is reversed.
            if (x.is_dir != y.is_dir) return x.is_dir ? std::strong_ordering::greater : std::strong_ordering::less;
            return x.files <=> y.files;
        case BrowserSort::LastChange: return x.newest <=> y.newest;
        }
        return std::strong_ordering::equal;
    };
    auto flip = [](std::strong_ordering o) { return 0 <=> o; };
    // Folders of hundreds of thousands of items are common: large ones are
    // sorted on every core.
    auto less = [&](std::uint32_t a, std::uint32_t b) {
        const ScanNode& x = kids[a];
        const ScanNode& y = kids[b];
        // Decided before any flip, so reversing a Name or Kind sort still leaves folders on top.
        if (folders_first && x.is_dir != y.is_dir) return x.is_dir;
        std::strong_ordering o = primary(a, b);
        // The two flips cancel out: sizes 10 and 30 show as 30, 10 normally and as 10, 30 when
        // reversed.
        if (descending) o = flip(o);
        if (reversed) o = flip(o);
        // Ties fall back to the name, flipped only by the user's reversal, so equal sizes read A
        // to Z in the normal descending order.
        if (o == 0 && sort != BrowserSort::Name) {
            o = natural_cmp(x.name, y.name);
            if (reversed) o = flip(o);
        }
        return o < 0;
    };
    if (order.size() > 20'000) std::stable_sort(std::execution::par, order.begin(), order.end(), less);
    else std::stable_sort(order.begin(), order.end(), less);
    return order;
}

std::shared_ptr<const ScanNode> shown_tree_record(const BrowserEnv& app) {
    if (app.analysis.view.filtered && app.analysis.view.filtered->tree) return app.analysis.view.filtered->tree;
    return app.analysis.current.tree;
}

// Changes the folder without touching history or the map's focus. The multi-selection and anchor
// are positions among the old folder's children, so they are dropped when the folder changes.
void set_browser_path(BrowserEnv& app, NodePath path) {
    Browser& b = app.browser;
    if (path != b.path) {
        b.multi.clear();
        b.anchor.reset();
        b.type_ahead.clear();
    }
    b.tab().folder = fs_path(app, path);
    b.path = std::move(path);
    b.reveal = true;
}

// Going to the folder already shown adds no history. Otherwise the old folder's path must be saved
// before show_and_focus replaces it, and the Forward list ends because a new route begins.
void go_to_node(BrowserEnv& app, NodePath path) {
    Browser& b = app.browser;
    if (path != b.path) {
        b.tab().back.push_back(fs_path(app, b.path));
        b.tab().forward.clear();
    }
    show_and_focus(app, std::move(path));
}

namespace {
// Moves one entry between the two lists. With back [A, B] and C shown, going back shows B and
// leaves back [A] and forward [C]. A target no longer in the tree shows its nearest remaining
// ancestor.
void step_history(BrowserEnv& app, bool back) {
    BrowserTab& tab = app.browser.tab();
    auto& from = back ? tab.back : tab.forward;
    auto& to = back ? tab.forward : tab.back;
    if (from.empty()) return;
    std::string target = std::move(from.back());
    from.pop_back();
    to.push_back(fs_path(app, app.browser.path));
    show_and_focus(app, folder_path_of(app, target));
}
}  // namespace

void browser_back(BrowserEnv& app) { step_history(app, true); }
void browser_forward(BrowserEnv& app) { step_history(app, false); }

void browser_up(BrowserEnv& app) {
    if (app.browser.path.empty()) return;
    NodePath came_from = app.browser.path;
    NodePath parent(came_from.begin(), came_from.end() - 1);
    go_to_node(app, std::move(parent));
    // Selects the folder just left, after the move, because changing folder clears the anchor and
    // multi-selection.
    select_in_browser(app, std::move(came_from));
}

void open_node(BrowserEnv& app, const NodePath& path) {
    const ScanNode* root = shown(app);
    if (!root) return;
    const ScanNode* node = node_at(*root, path);
    if (!node) return;
    if (node->is_dir) go_to_node(app, path);
    else run_item_command(app, ItemCommand::Open, path);
}

// Makes the item the sole selection without changing the folder shown. Recording it in
// seen_selected keeps sync_browser from opening its parent. An empty path is the root, which has
// no position and so leaves no anchor.
void select_in_browser(BrowserEnv& app, NodePath item) {
    Browser& b = app.browser;
    b.multi.clear();
    b.anchor = item.empty() ? std::nullopt : std::optional<std::uint32_t>(item.back());
    app.analysis.expand_to_node(item);
    b.seen_selected = std::move(item);
    b.reveal = true;
}

void switch_browser_tab(BrowserEnv& app, std::size_t index) {
    Browser& b = app.browser;
    if (index >= b.tabs.size()) return;
    // The path field is shared by all tabs, so the outgoing tab's folder is saved before the
    // active index changes.
    if (shown(app)) b.tab().folder = fs_path(app, b.path);
    b.active = index;
    load_browser_tab(app);
}

void load_browser_tab(BrowserEnv& app) { show_and_focus(app, folder_path_of(app, app.browser.tab().folder)); }

void open_in_new_browser_tab(BrowserEnv& app, std::string folder) {
    Browser& b = app.browser;
    BrowserTab tab;
    tab.folder = std::move(folder);
    tab.layout = b.layout();
    // Inserting after the active tab keeps its index valid, so the switch below still saves the
    // right tab's folder.
    b.tabs.insert(b.tabs.begin() + static_cast<std::ptrdiff_t>(b.active) + 1, std::move(tab));
    switch_browser_tab(app, b.active + 1);
}

// The last tab cannot be closed, since tab() indexes the list without a check.
void close_browser_tab(BrowserEnv& app, std::size_t index) {
    Browser& b = app.browser;
    if (index >= b.tabs.size() || b.tabs.size() < 2) return;
    b.tabs.erase(b.tabs.begin() + static_cast<std::ptrdiff_t>(index));
    if (index == b.active) {
        // Closing the last of three tabs while it is active gives min(2, 1) = 1. The tab is loaded
        // directly, as switch_browser_tab would first write the closed tab's folder into it.
        b.active = std::min(index, b.tabs.size() - 1);
        load_browser_tab(app);
    } else if (index < b.active) {
        // The same tab stays active but has moved one place left, so nothing needs reloading.
        --b.active;
    }
}

NodePath folder_path_of(const BrowserEnv& app, std::string_view path) {
    if (!shown(app)) return {};
    for (std::string_view p = path;;) {
        // Files are passed over too, so the path of a file leads to the folder that holds it.
        if (auto found = tree_path_of(app, p); found && folder_at(app, *found)) return *found;
        p = parent(p);
        if (p.empty()) return {};
    }
}

std::shared_ptr<const std::vector<std::uint32_t>> browser_order(BrowserEnv& app, const NodePath& folder) {
    Browser& b = app.browser;
    Browser::OrderCache& cache = b.order_cache;
    const std::shared_ptr<const ScanNode> tree = shown_tree_record(app);
    // The cache serves one combination of tree, key and direction; a change in any of them empties
    // it for every folder.
    if (!seen_tree_is(cache.tree, tree) || cache.sort != b.sort || cache.reversed != b.reversed) {
        cache.orders.clear();
        cache.sorting.clear();  // a worker still sorting finishes into a record nobody reads
        cache.tree = tree;
        cache.sort = b.sort;
        cache.reversed = b.reversed;
    }
    if (auto it = cache.orders.find(folder); it != cache.orders.end()) return it->second;
    const ScanNode* node = tree ? node_at(*tree, folder) : nullptr;
    if (!node) return std::make_shared<const std::vector<std::uint32_t>>();
    if (auto it = cache.sorting.find(folder); it != cache.sorting.end()) {
        // The acquire load pairs with the worker's release store, so the order is read only once
        // it is completely written. Until then the caller gets an empty list, which
        // browser_sorting tells apart from an empty folder.
        if (!it->second->done.load(std::memory_order_acquire)) return std::make_shared<const std::vector<std::uint32_t>>();
        auto order = std::make_shared<const std::vector<std::uint32_t>>(std::move(it->second->order));
        cache.sorting.erase(it);
        cache.orders.emplace(folder, order);
        return order;
    }
    if (node->children.size() > kSortOffThread) {
        // A sort of a million names takes about a second: it runs on a
        // worker that keeps the tree alive, and the folder shows "Sorting…".
        auto job = std::make_shared<Browser::SortJob>();
        try {
            // The worker shares ownership of the job, so clearing the cache cannot free it
            // mid-sort. The raw node pointer stays valid through the captured tree, and key and
            // direction are copied because the browser's may change meanwhile.
            spawn_detached("vornik-sort", [job, tree, node, sort = b.sort, reversed = b.reversed] {
                job->order = browser_child_order(*node, sort, reversed);
                job->done.store(true, std::memory_order_release);
            });
            cache.sorting.emplace(folder, std::move(job));
            return std::make_shared<const std::vector<std::uint32_t>>();
        } catch (const std::system_error&) {
            // No thread to be had: sort here.
        }
    }
    // Reached by folders of up to kSortOffThread items, and by larger ones when no thread could
    // start.
    auto order = std::make_shared<const std::vector<std::uint32_t>>(browser_child_order(*node, b.sort, b.reversed));
    cache.orders.emplace(folder, order);
    return order;
}

bool browser_sorting(const BrowserEnv& app, const NodePath& folder) {
    const auto& sorting = app.browser.order_cache.sorting;
    const auto it = sorting.find(folder);
    // A finished job that is still uncollected counts as not sorting; the next browser_order call
    // for the folder takes its result.
    return it != sorting.end() && !it->second->done.load(std::memory_order_acquire);
}

// The steps build on each other: the folder is settled first, then the selection inside it, and
// only then is the tab's path written.
void sync_browser(BrowserEnv& app, std::optional<Rect> panel, std::optional<std::pair<float, float>> pressed_at) {
    Browser& b = app.browser;
    AnalysisPage& page = app.analysis;
    const std::shared_ptr<const ScanNode> tree = shown_tree_record(app);
    if (!tree) return;
    // 1. A tree other than the last one.
    if (!b.tree_seen || !seen_tree_is(b.tree, tree)) {
        b.tree = tree;
        b.tree_seen = true;
        b.multi.clear();
        // A tab that has shown nothing yet starts at the map's folder.
        if (b.tab().folder.empty()) {
            b.path = page.view.focus;
        } else {
            // A rescan or another filter keeps the folder shown when it is
            // still there (else its nearest ancestor), and the map, which
            // a new tree sends back to its top, comes along.
            b.path = folder_path_of(app, b.tab().folder);
            if (b.seen_focus && folder_at(app, b.path)) {
                page.view.focus = b.path;
                b.seen_focus = b.path;
            }
        }
    }
    // 2. The folder shown still leads to a folder.
    while (!b.path.empty() && !folder_at(app, b.path)) b.path.pop_back();
    // 3. The map moved to another folder: follow it without history.
    if (b.seen_focus && *b.seen_focus != page.view.focus && folder_at(app, page.view.focus)) set_browser_path(app, page.view.focus);
    // Recorded even when the focus was not followed, so an unusable one is not tried again each
    // frame.
    b.seen_focus = page.view.focus;
    // 4. Something else selected an item: open its folder and select it.
    if (page.view.selection && b.seen_selected != page.view.selection) {
        const NodePath item = *page.view.selection;
        if (node_at(*tree, item)) {
            if (!item.empty()) {
                const NodePath parent(item.begin(), item.end() - 1);
                // No move is needed when the item lies in the folder shown or is that folder. With
                // {1} shown and {3,4} selected, the browser opens {3} and Back returns to {1}.
                if (b.path != parent && b.path != item) {
                    b.tab().back.push_back(fs_path(app, b.path));
                    b.tab().forward.clear();
                    set_browser_path(app, parent);
                }
                // Set after set_browser_path, which clears the anchor when the folder changes.
                b.anchor = item.back();
            }
            b.multi.clear();
            b.reveal = true;
        }
    }
    if (b.seen_selected != page.view.selection) b.seen_selected = page.view.selection;
    // 5. What a finished file operation produced.
    std::vector<std::string> produced = std::move(b.select_after);
    // A moved-from vector has no guaranteed content; clearing it makes sure each result is handled
    // once.
    b.select_after.clear();
    if (produced.size() >= 2) {
        std::set<std::uint32_t> here;
        for (const std::string& p : produced)
            if (auto node = tree_path_of(app, p); node && !node->empty() &&
                                                  NodePath(node->begin(), node->end() - 1) == b.path)
                here.insert(node->back());
        // Comes after step 4, which would have cleared the set. Fewer than two items here leave
        // the multi-selection as it was.
        if (here.size() >= 2) b.multi = std::move(here);
    }
    // 6. The tab holds the path of what it shows.
    b.tab().folder = fs_path(app, b.path);
    // 7. The panel and who has the keys.
    b.rect = panel;
    // A press outside both the panel and the map leaves the keys where they were.
    if (pressed_at) {
        const auto [x, y] = *pressed_at;
        if (panel && panel->contains(x, y)) b.has_keys = true;
        else if (b.map_rect && b.map_rect->contains(x, y)) b.has_keys = false;
    }
}

bool is_browser_selected(const BrowserEnv& app, const NodePath& folder, std::uint32_t position) {
    const Browser& b = app.browser;
    // In the current folder a multi-selection decides alone; other folders can only show the
    // single selected item.
    if (folder == b.path && !b.multi.empty()) return b.multi.contains(position);
    const auto& sel = app.analysis.view.selection;
    return sel && sel->size() == folder.size() + 1 && path_starts_with(*sel, folder) && sel->back() == position;
}

std::vector<std::uint32_t> browser_selected_positions(const BrowserEnv& app) {
    const Browser& b = app.browser;
    // Positions come out in ascending child order, not in display order.
    if (!b.multi.empty()) return {b.multi.begin(), b.multi.end()};
    if (auto p = selected_here(app)) return {*p};
    return {};
}

void browser_click(BrowserEnv& app, const NodePath& item, ClickMods mods) {
    Browser& b = app.browser;
    // An item outside the current folder is simply selected, whatever keys are held, because multi
    // holds positions of this folder only.
    if (item.empty() || NodePath(item.begin(), item.end() - 1) != b.path) {
        select_in_browser(app, item);
        return;
    }
    const std::uint32_t pos = item.back();
    if (mods.ctrl) {
        // The first Ctrl+click takes in the item already selected: with 3 selected, clicking 7
        // gives {3, 7}.
        if (b.multi.empty())
            if (auto sel = selected_here(app)) b.multi.insert(*sel);
        const bool removed = b.multi.erase(pos) > 0;
        if (!removed) b.multi.insert(pos);
        b.anchor = pos;
        if (!removed) make_selected(app, pos);
        else if (!b.multi.empty()) make_selected(app, *b.multi.begin());
        // Keeps the rule that multi is empty or has two or more. Removing 3 from {3, 7} makes 7
        // the selected item, then empties the set.
        if (b.multi.size() < 2) b.multi.clear();
        return;
    }
    // The range runs over display order: with order 5, 2, 9, 0 and anchor 2, clicking 0 selects 2,
    // 9 and 0. The anchor stays, so another Shift+click measures from the same item. If either end
    // is not in the order, as during a sort, the click selects normally.
    if (mods.shift && b.anchor) {
        const auto order = browser_order(app, b.path);
        const auto a = std::find(order->begin(), order->end(), *b.anchor);
        const auto c = std::find(order->begin(), order->end(), pos);
        if (a != order->end() && c != order->end()) {
            const auto [lo, hi] = std::minmax(a, c);
            b.multi = std::set<std::uint32_t>(lo, hi + 1);
            if (b.multi.size() < 2) b.multi.clear();
            make_selected(app, pos);
            return;
        }
    }
    select_in_browser(app, item);
}

void browser_select_all(BrowserEnv& app) {
    Browser& b = app.browser;
    const ScanNode* folder = folder_at(app, b.path);
    if (!folder || folder->children.empty()) return;
    // Must come before the set is filled, because the jump selects through select_in_browser,
    // which clears multi.
    if (!selected_here(app)) browser_jump(app, 0);
    for (std::uint32_t i = 0; i < folder->children.size(); ++i) b.multi.insert(i);
    if (b.multi.size() < 2) b.multi.clear();
}

void browser_clear_multi(BrowserEnv& app) { app.browser.multi.clear(); }

void browser_move(BrowserEnv& app, std::int64_t step) {
    const auto order = browser_order(app, app.browser.path);
    if (order->empty()) return;
    const auto last = static_cast<std::int64_t>(order->size()) - 1;
    // With nothing selected here, a forward step starts at the first item and any other step at
    // the last.
    std::int64_t target = step <= 0 ? last : 0;
    if (auto sel = selected_here(app)) {
        const auto it = std::find(order->begin(), order->end(), *sel);
        // Moves stop at the ends instead of wrapping: among three items, index 1 plus a step of 5
        // gives 2.
        if (it != order->end()) target = std::clamp<std::int64_t>((it - order->begin()) + step, 0, last);
    }
    select_in_browser(app, child_of(app.browser.path, (*order)[static_cast<std::size_t>(target)]));
}

// Counts in display order; a position beyond either end lands on the first or last item. Does
// nothing while the order is empty, including during a worker's sort.
void browser_jump(BrowserEnv& app, std::int64_t position) {
    const auto order = browser_order(app, app.browser.path);
    if (order->empty()) return;
    const auto last = static_cast<std::int64_t>(order->size()) - 1;
    const std::int64_t target = std::clamp<std::int64_t>(position, 0, last);
    select_in_browser(app, child_of(app.browser.path, (*order)[static_cast<std::size_t>(target)]));
}

void describe_file_manager(const Browser& b, TreemapModel& m) {
    m.file_manager_rect = b.rect;
    m.file_manager_has_keys = b.has_keys;
    m.file_manager_tree_layout = b.layout() == BrowserLayout::Tree;
    // Positions become full paths, as the map does not work from the browser's folder. A single
    // selection adds nothing, since multi is then empty.
    for (std::uint32_t pos : b.multi) {
        NodePath p = b.path;
        p.push_back(pos);
        m.browser_selection.push_back(std::move(p));
    }
}

}  // namespace quill
