#pragma once
// The rows of the Tree layout over the finished scan and the panel that
// hosts them.
#include <cstdint>
#include <optional>
#include <span>

#include "base/colour.hpp"
#include "scan/filter.hpp"
#include "scan/scan.hpp"

namespace quill {

struct AnalysisEnv;
struct AnalysisPage;

// What a frame's clicks on the rows asked for: a folder to open or close,
// or an entry to select.
struct TreeRowsReport {
    std::optional<NodePath> toggle;
    std::optional<NodePath> select;
};

// A file (at this path of the full tree) is faint when a filter is set and
// the file doesn't pass it or lies outside the filter's folder.
bool tree_file_faint(const TreeFilter& filter, const ScanNode& file, std::span<const std::uint32_t> path);
// A folder is faint when match counts exist and it holds no match (not
// found in them, or found with none); without counts it never is.
bool tree_folder_faint(const MatchNode* counts, std::span<const std::uint32_t> path);

// Whether an item of the shown tree is faint under the Highlight filter:
// a file the filter leaves out, a folder without a match once the match
// counts of the current filter exist. Nothing is faint otherwise (Show
// matches only shows no item that does not match).
bool is_greyed(const AnalysisEnv& app, std::span<const std::uint32_t> path, const ScanNode& node);

// The colour of an item's kind, as the map paints it (grey for a folder or
// an unknown kind).
Rgba item_kind_colour(const AnalysisPage& page, const ScanNode& node);

// Draws the rows first…end−1 of the visible entries `rows` of the shown tree.
void paint_tree_rows(AnalysisEnv& app, std::span<const NodePath> rows, std::size_t first, std::size_t end,
                     TreeRowsReport& report);

// The tree panel: its column header and the rows in view.
void analysis_tree_panel(AnalysisEnv& app);

}  // namespace quill
