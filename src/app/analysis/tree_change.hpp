#pragma once
// Bringing the analysis up to date after a file operation without a full
// rescan: the paths the operation read again are grafted into the scan
// tree, what went is removed, the totals of every folder on the way up are
// worked out again, and the selection, the folder in view and the open
// folders of the tree find their entries again (or their nearest ancestor).
// Names are compared as the bytes the system gave, so two names that
// differ only in invalid UTF-8 stay apart.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fsys/tree_update.hpp"
#include "scan/scan.hpp"

namespace quill {

struct AnalysisEnv;

// The components of a relative path, as bytes: "/" for a root component,
// "." and ".." as they stand.
std::vector<std::string> path_names(std::string_view relative);

// Re-sorts a folder's children and sums their size, file count and newest
// time into it (all 0 without children).
void refresh_totals(ScanNode& folder);

// Walks down from `node` along `names` and replaces, adds or removes the
// entry the last name names, refreshing the totals of each folder passed.
// A folder on the way that isn't in the tree, or a file in its place,
// changes nothing.
void replace_subtree(ScanNode& node, std::span<const std::string> names, std::optional<ScanNode> fresh);

// The node of the shown tree that a file-system path names, or none
// (outside the scanned folder, or not in the tree; letter case counts).
std::optional<NodePath> tree_path_of(const AnalysisEnv& app, std::string_view path);

// Applies the updates in order to the scan tree and restores the view.
void apply_tree_change(AnalysisEnv& app, std::vector<TreeUpdate> updates);

}  // namespace quill
