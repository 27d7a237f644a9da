#pragma once
// The scan as a background job: the body of the scan thread, the walk of a
// folder tree listed through a FolderLister (a folder on a server), the scan
// of one item for a refresh, and the files of one extension below a node.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.hpp"
#include "base/error.hpp"
#include "scan/scan.hpp"

namespace quill {

// The facts of one item a FolderLister gives.
struct ListedFacts {
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // Unix seconds; 0 = unknown
    bool is_dir = false;        // for a link: whether it leads to a folder
    bool is_link = false;
    bool operator==(const ListedFacts&) const = default;
};

// One entry of a listed folder.
struct ListedEntry {
    std::string name;
    ListedFacts facts;
    bool operator==(const ListedEntry&) const = default;
};

// What the scan needs to walk a folder it can't read from the local disk (a
// folder on a server): one lister is made for one item, whose tree the walk
// lists one folder at a time on its own thread. The walk checks its stop flag
// and moves the progress record itself.
class FolderLister {
public:
    virtual ~FolderLister() = default;
    // The facts of the item the lister was made for.
    virtual Result<ListedFacts> item() = 0;
    // The entries of the folder `relative` below that item ("" for the item
    // itself, names joined by "/"). Names are plain: never empty, "." or
    // "..", and without "/" or NUL. A failure carries the user's text.
    virtual Result<std::vector<ListedEntry>> list(const std::string& relative) = 0;
};

// Called once per listed folder with its path relative to the walked item
// and its entries.
using ListedVisitor = std::function<void(std::string_view relative, std::span<const ListedEntry> entries)>;

// The depth-first walk of the lister's folder tree on the calling thread, one
// listing at a time, the last subfolder listed first. Fails with "stopped"
// when the stop flag is set before a listing, and with the listing's error
// when the walked folder itself cannot be listed; a deeper folder that cannot
// be listed is left out silently. Folders that are links are not followed,
// and folders past the walk limits (base/walk_limits.hpp: a server may list
// a folder inside itself for ever) are not listed: their relative paths go
// to `left_out` when given.
Result<void> walk_listed_tree(FolderLister& lister, const std::atomic<bool>& stop, const ListedVisitor& visit,
                              std::vector<std::string>* left_out = nullptr);

// The one message of a scan thread.
struct ScanResult {
    ScanNode tree;
    std::vector<ExtStat> extensions;
};

// Body of the scan thread: walks the local folder the path names or, given a
// lister (made for that path), the folder tree it lists; totals the
// extensions and sends one ScanResult. Gives whether the result was
// delivered (a receiver that is gone drops it here).
bool scan_job(Sender<ScanResult> tx, std::string path, ScanOptions options, std::shared_ptr<ScanProgress> progress,
              std::shared_ptr<LiveNode> root, std::shared_ptr<FolderLister> lister = nullptr);

// The folders a scan could not list, in the order the walk met them. The
// walk's threads append; the interface reads it once the scan reported.
struct UnreadableLog {
    std::mutex lock;
    std::vector<std::string> paths;
    std::vector<std::string> reasons;  // the system's words for each path's failure
};

// A scan started on its own thread, as the workspace keeps it while it runs.
struct RunningScan {
    Receiver<ScanResult> results;
    std::string path;  // exactly as given to the worker
    std::chrono::steady_clock::time_point started;
    std::shared_ptr<ScanProgress> progress;
    std::shared_ptr<LiveNode> root;
    std::shared_ptr<UnreadableLog> unreadable;
    std::optional<std::uint64_t> drive_estimate;  // used bytes of the drive whose root is scanned
    bool refresh = false;                         // the result is grafted into the current tree
};

// Shares a finished tree among the interface and the jobs that read it. The
// thread that lets go of it last frees it; a short-lived thread then hands
// the pages it took back to the system, so a replaced analysis leaves
// nothing behind.
std::shared_ptr<ScanNode> share_tree(ScanNode tree);

// Stops the scan still running (when given), then starts a scan of `path`
// (through `lister` when given, see scan_job) on an unnamed, detached thread
// with a fresh progress record, root and log of unreadable folders.
// `delivered` runs on that thread once the result was sent (not when its
// receiver had gone).
RunningScan start_scan(std::string path, ScanOptions options, const std::shared_ptr<ScanProgress>& running = nullptr,
                       std::function<void()> delivered = {}, std::shared_ptr<FolderLister> lister = nullptr);

// Walks the folder tree of a lister made for `address` and gives its
// finished tree; a failed walk counts once in `unreadable` and gives what was
// listed before it (at least an empty root), with the walk's error in
// `failure` when given.
ScanNode scan_remote(FolderLister& lister, const std::string& address, ScanProgress& progress,
                     std::optional<Error>* failure = nullptr);

// The tree of one item, for refreshing part of a tree: a local item, or
// through `lister` (made for `path`) the item it lists. Fails when the item
// (or, for a folder, its own listing) can't be read, and for a local link.
// The scan options do not apply to a file named directly, nor to a listed
// item.
Result<ScanNode> scan_path(const std::string& path, const ScanOptions& options, FolderLister* lister = nullptr);

struct ExtensionFile {
    NodePath path;
    std::uint64_t size = 0;
    bool operator==(const ExtensionFile&) const = default;
};

// Appends every file below `node` whose extension equals `extension`
// ignoring ASCII case ("" finds the files without one), depth first in child
// order. `path` is the node's own path.
void paths_with_extension(const ScanNode& node, std::string_view extension, const NodePath& path,
                          std::vector<ExtensionFile>& out);

}  // namespace quill
