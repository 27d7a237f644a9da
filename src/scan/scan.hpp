#pragma once
// The scan tree and its records: the live tree a running scan fills in, the
// shared progress record, the options a scan obeys, the finished size-sorted
// tree, node positions and per-extension totals; and the local parallel walk.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/listing.hpp"

namespace quill {

// One entry of the finished tree. Children stand in child order.
struct ScanNode {
    std::vector<ScanNode> children;
    std::string name;
    std::uint64_t size = 0;
    std::uint64_t files = 0;
    std::int64_t newest = 0;
    bool is_dir = false;
};

// A node's position: child indices from the root; empty = the root.
using NodePath = std::vector<std::uint32_t>;

// True when `head` is `path` itself or one of its ancestors.
inline bool path_starts_with(std::span<const std::uint32_t> path, std::span<const std::uint32_t> head) {
    return head.size() <= path.size() && std::equal(head.begin(), head.end(), path.begin());
}

struct ExtStat {
    std::string extension;  // lower-case; empty for files without one
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
    bool operator==(const ExtStat&) const = default;
};

struct LiveFile {
    std::string name;
    std::uint64_t size = 0;
    std::int64_t mtime = 0;
};

// One folder of the live tree, shared between the walk and the interface.
// Its files are already the finished tree's leaves, in a list with room for
// the subfolders' finished nodes, so that finishing the folder sorts them in
// place and hands the list on instead of building the folder again.
struct LiveNode {
    explicit LiveNode(std::string node_name) : name(std::move(node_name)) {}

    const std::string name;
    std::atomic<std::uint64_t> size{0};
    std::atomic<std::uint64_t> files{0};
    std::atomic<std::int64_t> newest{0};

    std::mutex lock;  // guards the two lists below
    std::vector<std::shared_ptr<LiveNode>> subfolders;
    std::vector<ScanNode> own_files;  // leaves (see leaf_node)

    std::atomic<bool> done{false};

    // Raises `newest` to `t` by compare-and-swap.
    void raise_newest(std::int64_t t) {
        std::int64_t cur = newest.load(std::memory_order_relaxed);
        while (t > cur && !newest.compare_exchange_weak(cur, t, std::memory_order_relaxed)) {
        }
    }
};

// Every walking thread adds to the counters and reads `cancel` for every
// folder: each group has a cache line of its own, so that reading the flag
// never waits for another thread's count or path.
struct ScanProgress {
    alignas(64) std::atomic<std::uint64_t> files{0};
    std::atomic<std::uint64_t> folders{0};
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<std::uint64_t> unreadable{0};

    alignas(64) std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    // Set by whoever reads the path; the walk then writes the folder it is
    // in, rather than every folder's path while nobody looks.
    std::atomic<bool> path_wanted{true};

    alignas(64) std::mutex path_lock;  // guards current_path; the walk only ever try-locks it
    std::string current_path;

    // The path as the walk last wrote it; the walk writes the next one it
    // enters.
    std::string current_path_copy() {
        std::lock_guard guard(path_lock);
        path_wanted.store(true, std::memory_order_relaxed);
        return current_path;
    }
};

struct ScanOptions {
    std::vector<std::string> exclude_folders;
    std::vector<std::string> exclude_files;
    std::vector<std::string> include_files;
    std::uint64_t min_size = 0;
    std::int64_t age_cutoff = 0;
    // 0: the process-wide pool; else a pool of exactly this many threads,
    // at most kMaxScanThreads.
    std::uint32_t threads = 0;
    // A folder on another file system than its parent is not entered.
    bool one_file_system = false;
    // Entries whose name begins with "." are left out, with all below them.
    bool skip_hidden = false;
    // Lists one folder for the walk; empty means the system's listing.
    platform::FolderLister lister;
    // False for a caller that shows no live tree (the console report): each
    // folder is finished as soon as its walk ends, on the thread that walked
    // it, and the live tree keeps only the root, given its totals once the
    // walk ends.
    bool live_tree = true;

    // True when the folder lies at or below an entry of exclude_folders.
    bool is_excluded_folder(std::string_view path) const;
};

// Follows a NodePath from the root; nullptr when a position is out of range.
const ScanNode* node_at(const ScanNode& root, std::span<const std::uint32_t> path);
ScanNode* node_at(ScanNode& root, std::span<const std::uint32_t> path);

// Strict weak order of child order: size descending, then name bytes
// ascending (unsigned, prefix first). True when a stands before b.
bool child_order(const ScanNode& a, const ScanNode& b);

// Sorts a folder's children by child order, stably.
void sort_children(std::vector<ScanNode>& children);

ScanNode leaf_node(LiveFile file);

// --- the local walk --------------------------------------------------------

// The most threads a dedicated scan pool gets; larger settings are clamped.
inline constexpr std::uint32_t kMaxScanThreads = 256;

// The pool size a `threads` setting gives: 0 stays 0 (the shared pool).
std::uint32_t clamp_scan_threads(std::uint32_t threads);

// Walks a local folder into `root`, sets progress.done and returns the
// finished tree. With `extensions` given, the tree's totals per extension,
// as extension_stats would give them, are gathered during the walk and put
// there, with no second pass over the tree.
ScanNode scan_folder(const std::string& path, const ScanOptions& options, ScanProgress& progress,
                     const std::shared_ptr<LiveNode>& root, std::vector<ExtStat>* extensions = nullptr);

// Turns a live folder (and everything below it) into a finished node.
ScanNode finish_node(LiveNode& live);

std::vector<ExtStat> extension_stats(const ScanNode& tree);

// The comparison form of a folder path used by the exclusion test.
std::string fold_folder_path(std::string_view text);

// The name under which a scanned path is shown.
std::string path_display_name(std::string_view path);

// Case-insensitive match of a name against a pattern with * and ?.
bool wildcard_match(std::string_view pattern, std::string_view name);

// A typed size such as "500 MB" in bytes, under the global size-unit choice.
std::optional<std::uint64_t> parse_size(std::string_view text);

// A size box's text: empty or "off" give 0, else parse_size.
std::optional<double> parse_size_box(std::string_view text);

}  // namespace quill
