#pragma once
// Filters over a finished scan tree: the Highlight statistics, the reduced
// tree of "Show matches only" with its path map back to the full tree, and
// the facts of one folder. Every computation only reads the shared tree.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/channel.hpp"
#include "scan/pattern.hpp"
#include "scan/scan.hpp"

namespace quill {

// The filter on files (folders are never tested themselves).
struct TreeFilter {
    std::uint64_t min_size = 0;  // at least this many bytes; 0 = no lower limit
    std::uint64_t max_size = 0;  // fewer than this many bytes; 0 = no upper limit
    std::shared_ptr<const Pattern> pattern;
    std::uint16_t categories = 0;  // category mask; 0 = every category
    // Only the files directly in this folder of the full tree (its path from
    // the root); none: files anywhere.
    std::optional<NodePath> folder;

    // Size, then category, then pattern; the folder is not looked at.
    bool passes(const ScanNode& file) const;
    // The file at this path of the full tree lies directly in the folder, or
    // there is no folder.
    bool holds(std::span<const std::uint32_t> file_path) const;
};

// The filter in force as the analysis workspace keeps it: the same five
// parts, compared by value.
using FilterSpec = TreeFilter;
using FilterKey = TreeFilter;

// The path of a file lies directly in the folder at `folder`: one step longer
// and the same up to there ({3, 1} lies in {3}; {3, 1, 0} and {4, 0} don't).
bool directly_in(std::span<const std::uint32_t> folder, std::span<const std::uint32_t> file_path);

// A size limit, a category mask, a pattern or a folder is set.
bool filter_spec_active(const TreeFilter& spec);
// Equal sizes, categories and folders, and patterns both absent, the same object, or
// equal by value (text, both flags and the compiled terms).
bool same_filter(const TreeFilter& a, const TreeFilter& b);

struct MatchChild;

// The Highlight result for one folder.
struct MatchNode {
    std::vector<MatchChild> children;  // subfolders holding matches, ascending by position
    std::uint64_t count = 0;           // matching files here and below
    std::uint64_t bytes = 0;
    std::uint32_t last_position = 0;  // highest child position that matches or holds a match
};

struct MatchChild {
    std::uint32_t position = 0;
    MatchNode node;
};

struct ExtBytes {
    std::string extension;  // ASCII letters lower-cased; empty for files without one
    std::uint64_t bytes = 0;
    bool operator==(const ExtBytes&) const = default;
};

struct MatchStats {
    MatchNode root;
    std::vector<ExtBytes> extensions;  // in order of first appearance
};

struct FilteredFolder;

// For each folder of a reduced tree: where its children stood in the full tree.
struct FilteredIndex {
    std::vector<std::uint32_t> positions;  // per reduced child: its position in the full folder
    std::vector<FilteredFolder> folders;   // per reduced child folder, in reduced order
};

struct FilteredFolder {
    std::uint32_t position = 0;  // position in the reduced folder
    FilteredIndex index;
};

struct ReducedTree {
    ScanNode tree;
    FilteredIndex index;
};

// The reduced form of one folder or child.
struct FilterOutcome {
    enum class Kind : std::uint8_t { Kept, NoMatch, Stopped };
    Kind kind = Kind::NoMatch;
    ScanNode node;        // Kept
    FilteredIndex index;  // Kept folder
};

std::optional<MatchStats> match_stats(const ScanNode& tree, const TreeFilter& filter,
                                      const std::atomic<bool>& stop);

std::optional<ReducedTree> reduced_tree(const ScanNode& tree, const TreeFilter& filter,
                                        const std::atomic<bool>& stop);

FilterOutcome filter_tree(const ScanNode& folder, const TreeFilter& filter, const std::atomic<bool>& stop);

// A path of the reduced tree as a path of the full tree; nothing when it
// leaves the reduced tree.
std::optional<NodePath> full_path_of(const FilteredIndex& index, std::span<const std::uint32_t> reduced);

// A path of the full tree as a path of the reduced tree; nothing when the
// node was filtered out.
std::optional<NodePath> reduced_path_of(const FilteredIndex& index, std::span<const std::uint32_t> full);

struct NamedSize {
    std::string name;
    std::uint64_t size = 0;
    bool operator==(const NamedSize&) const = default;
};

struct FolderFacts {
    std::vector<ExtBytes> top_extensions;  // at most 12, case kept
    std::optional<NamedSize> largest_file;
    std::optional<NamedSize> largest_folder;  // among the direct subfolders
    std::uint64_t size = 0;
    std::uint64_t files = 0;
    std::uint64_t folders = 0;  // at every depth, the folder itself not counted
};

FolderFacts folder_facts(const ScanNode& folder);
// The same walk, given up (nothing) once `stop` is seen set; the flag is
// looked at every few thousand entries.
std::optional<FolderFacts> folder_facts(const ScanNode& folder, const std::atomic<bool>& stop);

// Body of the thread that computes the facts of one folder of the shared tree.
// Sends nothing when the path no longer leads to a node.
void folder_facts_job(Sender<FolderFacts> tx, NodePath path, std::shared_ptr<const ScanNode> tree);

}  // namespace quill
