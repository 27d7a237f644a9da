/*
 * Helpers that read the scan tree for the panels without changing it: a place in the full tree is
 * translated for a filtered view, and children or duplicates are gathered into lookup tables, rows
 * and sets.
 */
#include "app/analysis/tree_helpers.hpp"

#include <algorithm>
#include <numeric>

#include "app/analysis/analysis_env.hpp"
#include "scan/filter.hpp"

namespace quill {

void reveal_node(AnalysisEnv& app, NodePath path) {
    if (!app.analysis.view.filtered || !app.analysis.view.filtered->index) {
        app.analysis.expand_to_node(std::move(path));
        return;
    }
    NodePath shown;
    // Tries the whole path first and then ever shorter ones: {3, 1, 4}, {3, 1}, {3}. If the
    // filtered view holds none of them, `shown` stays empty and the top item is revealed.
    for (std::size_t n = path.size(); n > 0; --n) {
        if (auto reduced = reduced_path_of(*app.analysis.view.filtered->index, std::span(path).first(n))) {
            shown = std::move(*reduced);
            break;
        }
    }
    app.analysis.expand_to_node(std::move(shown));
}

std::unordered_map<std::string, std::pair<std::uint64_t, std::uint64_t>> child_folder_totals(
    std::span<const ScanNode> children) {
    std::unordered_map<std::string, std::pair<std::uint64_t, std::uint64_t>> out;
    for (const ScanNode& c : children)
        if (c.is_dir) out.insert_or_assign(c.name, std::pair{c.size, c.files});
    return out;
}

// The pointers refer to the caller's nodes, so the map must not outlive them, and sorting or
// changing the children makes it stale.
std::unordered_map<std::string, const ScanNode*> children_by_name(std::span<const ScanNode> children) {
    std::unordered_map<std::string, const ScanNode*> out;
    out.reserve(children.size());
    for (const ScanNode& c : children) out.insert_or_assign(c.name, &c);
    return out;
}

std::vector<LiveFileRow> largest_live_files(std::span<const ScanNode> files) {
    constexpr std::size_t kShown = 200;
    std::vector<std::uint32_t> order(files.size());
    std::iota(order.begin(), order.end(), 0u);
    if (order.size() > kShown) {
        // Indices are partitioned, so the nodes themselves stay put. With 1000 files, place 199
        // receives the 200th largest and nothing before it is smaller, so the first 200 are the
        // ones to keep. The size test above matters, because with fewer files that place would lie
        // past the end.
        std::nth_element(order.begin(), order.begin() + kShown - 1, order.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return files[a].size > files[b].size; });
        order.resize(kShown);
    }
    std::vector<LiveFileRow> rows;
    rows.reserve(order.size());
    for (std::uint32_t i : order) rows.push_back(LiveFileRow{files[i].name, files[i].size, files[i].newest});
    return rows;
}

// Adds to what the set already holds; a caller that wants these files alone passes an empty set.
void spotlight_from_duplicates(std::span<const DupeGroup> groups, NodePathSet& set) {
    for (const DupeGroup& g : groups)
        for (const DupeFile& f : g.files) set.insert(f.node);
}

}  // namespace quill
