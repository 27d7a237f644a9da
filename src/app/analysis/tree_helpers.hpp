#pragma once
// Small operations on the scan tree that the analysis panels share: name
// maps of a folder's children, the largest files of a live folder, and the
// spotlight set of duplicate files.
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "scan/dupes.hpp"
#include "map/mapcolours.hpp"
#include "scan/scan.hpp"

namespace quill {

struct AnalysisEnv;

// Opens the tree panel down to a node of the full tree and selects it; with
// a filtered view shown, down to the node's deepest folder that view holds.
void reveal_node(AnalysisEnv& app, NodePath path);

struct LiveFileRow {
    std::string name;
    std::uint64_t size = 0;
    std::int64_t mtime = 0;
};

// Each child folder's name with its (size, file count); files are left out.
std::unordered_map<std::string, std::pair<std::uint64_t, std::uint64_t>> child_folder_totals(
    std::span<const ScanNode> children);

// Each child by name; of two with the same name the later is kept.
std::unordered_map<std::string, const ScanNode*> children_by_name(std::span<const ScanNode> children);

// Rows for at most 200 of a live folder's files (its leaves): the largest,
// found by a partial selection (their order among themselves is left open).
// The caller holds the folder's lock.
std::vector<LiveFileRow> largest_live_files(std::span<const ScanNode> files);

// Adds the scan-tree place of every file of every group.
void spotlight_from_duplicates(std::span<const DupeGroup> groups, NodePathSet& set);

}  // namespace quill
