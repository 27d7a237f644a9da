#pragma once
// The scan as a background job: the body of the scan thread, the walk of a
// server folder, the scan of one item for a refresh, and the files of one
// extension below a node.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.hpp"
#include "base/error.hpp"
#include "fsys/remote/walk.hpp"
#include "scan/scan.hpp"

namespace quill {

// The one message of a scan thread.
struct ScanResult {
    ScanNode tree;
    std::vector<ExtStat> extensions;
};

// Body of the scan thread: walks the local folder or the server folder the
// path names, totals the extensions and sends one ScanResult. Gives whether
// the result was delivered (a receiver that is gone drops it here).
bool scan_job(Sender<ScanResult> tx, std::string path, ScanOptions options, std::shared_ptr<ScanProgress> progress,
              std::shared_ptr<LiveNode> root);

// The folders a scan could not list, in the order the walk met them. The
// walk's threads append; the interface reads it once the scan reported.
struct UnreadableLog {
    std::mutex lock;
    std::vector<std::string> paths;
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
// on an unnamed, detached thread with a fresh progress record, root and
// log of unreadable folders. `delivered` runs on that thread once the
// result was sent (not when its receiver had gone).
RunningScan start_scan(std::string path, ScanOptions options, const std::shared_ptr<ScanProgress>& running = nullptr,
                       std::function<void()> delivered = {});

// Walks a server folder through the walker and gives its finished tree; a
// failed walk counts once in `unreadable` and gives what was listed before
// it (at least an empty root).
ScanNode scan_remote(RemoteWalker& walker, const std::string& address, ScanProgress& progress);
ScanNode scan_remote(const std::string& address, ScanProgress& progress);  // the installed walker

// The tree of one local or server item, for refreshing part of a tree. Fails
// when the item (or, for a folder, its own listing) can't be read, and for a
// local link. The scan options do not apply to a file named directly.
Result<ScanNode> scan_path(RemoteWalker& walker, const std::string& path, const ScanOptions& options);
Result<ScanNode> scan_path(const std::string& path, const ScanOptions& options);  // the installed walker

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
