// Keeping node paths meaningful: file-system paths of nodes, revealing a
// node in the tree panel, the tree panel's rows in their sort order, and
// carrying focus, selection and open folders across a filtered view.
#include <algorithm>
#include <numeric>

#include "app/analysis/state.hpp"
#include "base/release.hpp"
#include "base/natural_order.hpp"
#include "base/utf8.hpp"

namespace quill {
namespace {

// The longest beginning of a reduced-tree path that translates to the full
// tree, translated.
NodePath to_full(const FilteredIndex& index, const NodePath& path) {
    for (std::size_t n = path.size() + 1; n-- > 0;)
        if (auto p = full_path_of(index, std::span(path.data(), n))) return *p;
    return {};
}

// A full-tree path in the reduced tree: the translation and whether every
// position was translated (else the deepest ancestor the reduced tree holds).
std::pair<NodePath, bool> to_filtered(const FilteredIndex& index, const NodePath& path) {
    for (std::size_t n = path.size() + 1; n-- > 0;)
        if (auto p = reduced_path_of(index, std::span(path.data(), n))) return {*p, n == path.size()};
    return {{}, path.empty()};
}

}  // namespace

const ScanNode* AnalysisPage::shown_tree() const {
    if (view.filtered && view.filtered->tree) return view.filtered->tree.get();
    return current.tree.get();
}

std::optional<std::string> AnalysisPage::node_fs_path(const NodePath& path) const {
    const ScanNode* node = shown_tree();
    std::string out = current.root_path;
    if (path.empty()) return out;
    if (!node) return std::nullopt;
    for (std::uint32_t pos : path) {
        if (pos >= node->children.size()) return std::nullopt;
        node = &node->children[pos];
        if (!out.empty() && out.back() != '/') out += '/';
        out += node->name;
    }
    return out;
}

const std::string* AnalysisPage::unreadable_reason_at(const NodePath& path) const {
    if (current.unreadable_why.empty()) return nullptr;
    const auto at = node_fs_path(path);
    return at ? current.unreadable_reason(*at) : nullptr;
}

void AnalysisPage::expand_to_node(NodePath path) {
    for (std::size_t n = 0; n < path.size(); ++n) view.expanded.insert(NodePath(path.begin(), path.begin() + n));
    view.tree_rows.reset();
    view.selection = std::move(path);
    scroll_to_selection = true;
}

void AnalysisPage::visible_tree_rows(const ScanNode& node, NodePath& path, std::vector<NodePath>& out) const {
    out.push_back(path);
    if (!node.is_dir || view.expanded.empty() || !view.expanded.contains(path)) return;
    const std::size_t n = node.children.size();
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    const auto& ch = node.children;
    switch (sort_column) {
        case TreeSort::Size: break;
        case TreeSort::Files:
            std::stable_sort(order.begin(), order.end(),
                             [&](std::uint32_t a, std::uint32_t b) { return ch[a].files > ch[b].files; });
            break;
        case TreeSort::LastChange:
            std::stable_sort(order.begin(), order.end(),
                             [&](std::uint32_t a, std::uint32_t b) { return ch[a].newest > ch[b].newest; });
            break;
        case TreeSort::Name:
            // The natural name order every list of the program uses.
            std::stable_sort(order.begin(), order.end(),
                             [&](std::uint32_t a, std::uint32_t b) { return natural_cmp(ch[a].name, ch[b].name) < 0; });
            break;
    }
    if ((sort_column == TreeSort::Name) == sort_descending) std::reverse(order.begin(), order.end());
    for (std::uint32_t pos : order) {
        path.push_back(pos);
        visible_tree_rows(ch[pos], path, out);
        path.pop_back();
    }
}

void AnalysisPage::install_filtered_view(std::optional<FilteredView> incoming) {
    std::shared_ptr<const FilteredIndex> old_map = view.filtered ? view.filtered->index : nullptr;
    std::shared_ptr<const FilteredIndex> new_map = incoming ? incoming->index : nullptr;
    auto translate = [&](const NodePath& p) -> std::pair<NodePath, bool> {
        NodePath full = old_map ? to_full(*old_map, p) : p;
        if (new_map) return to_filtered(*new_map, full);
        return {full, true};
    };
    view.focus = translate(view.focus).first;
    if (view.selection) {
        auto [p, ok] = translate(*view.selection);
        if (ok) view.selection = std::move(p);
        else view.selection.reset();
    }
    std::set<NodePath> open;
    for (const NodePath& e : view.expanded) {
        auto [p, ok] = translate(e);
        if (ok) open.insert(std::move(p));
    }
    open.insert(NodePath{});
    view.expanded = std::move(open);
    view.tree_rows.reset();
    sunburst.cache.drop();
    view.side_figures_cached = false;
    ++view_generation;
    std::optional<FilteredView> old = std::move(view.filtered);
    view.filtered = std::move(incoming);
    if (old) {
        // A reduced tree can hold millions of nodes: let it go off this thread.
        free_off_thread(std::move(*old));
    }
}

}  // namespace quill
