/*
 * Builds finished trees by two routes: a local path goes to scan_folder, while a FolderLister is
 * driven by walk_listed_tree, whose visitor keeps each listing under its relative path until the
 * tree is assembled from them. start_scan puts the work on a detached thread and shares the
 * progress record, live root and unreadable log with its caller, the result coming through a
 * channel. scan_path does the same work on the calling thread and turns a failed walk into an
 * error. The rest hands finished trees out and searches them by extension.
 */
#include "scan/scanjob.hpp"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "base/path.hpp"
#include "base/release.hpp"
#include "base/thread.hpp"
#include "base/utf8.hpp"
#include "base/walk_limits.hpp"

namespace quill {

namespace {

// Listings of a listed walk by relative folder path ("" for the walked folder).
using Listings = std::unordered_map<std::string, std::vector<ListedEntry>>;

// The finished node of one listed folder from the kept listings.
ScanNode finish_listed_node(std::string name, const std::string& relative, const Listings& listings) {
    ScanNode folder;
    folder.name = std::move(name);
    folder.is_dir = true;
    // A folder without a kept listing, because it failed, lay past the limits or wasn't reached
    // before a stop, becomes an empty folder with zero totals.
    auto it = listings.find(relative);
    if (it != listings.end()) {
        folder.children.reserve(it->second.size());
        for (const ListedEntry& e : it->second) {
            if (e.facts.is_dir && !e.facts.is_link) {
                // This key must be formed exactly as walk_listed_tree forms it ("a", then "a/b");
                // with any difference the lookup misses and the subfolder shows as empty.
                std::string below = relative.empty() ? e.name : relative + "/" + e.name;
                folder.children.push_back(finish_listed_node(e.name, below, listings));
                continue;
            }
            // A file, or any link: a link to a folder stays an empty folder.
            ScanNode leaf;
            leaf.name = e.name;
            leaf.newest = std::max<std::int64_t>(e.facts.modified, 0);
            leaf.is_dir = e.facts.is_dir;
            leaf.size = e.facts.is_dir ? 0 : e.facts.size;
            leaf.files = e.facts.is_dir ? 0 : 1;
            folder.children.push_back(std::move(leaf));
        }
    }
    // Child order goes by size, so sorting has to wait until the recursion has given each
    // subfolder its total.
    sort_children(folder.children);
    for (const ScanNode& c : folder.children) {
        folder.size += c.size;
        folder.files += c.files;
        folder.newest = std::max(folder.newest, c.newest);
    }
    return folder;
}

// A cancelled walk also sets `failure`; `tree` then still holds whatever was listed before the
// stop.
struct ListedScan {
    ScanNode tree;
    std::optional<Error> failure;  // set when the walk as a whole failed
};

ListedScan walk_listed(FolderLister& lister, const std::string& address, ScanProgress& progress) {
    Listings listings;
    auto visit = [&](std::string_view relative, std::span<const ListedEntry> entries) {
        progress.folders.fetch_add(1, std::memory_order_relaxed);
        std::uint64_t files = 0;
        std::uint64_t bytes = 0;
        for (const ListedEntry& e : entries) {
            // Links to folders are skipped here too, which matches the zero size and file count
            // their leaves get in the finished tree. A listing with files of 10 and 5 bytes and
            // one folder adds 2 files and 15 bytes.
            if (e.facts.is_dir) continue;
            files += 1;
            bytes += e.facts.size;
        }
        progress.files.fetch_add(files, std::memory_order_relaxed);
        progress.bytes.fetch_add(bytes, std::memory_order_relaxed);
        {
            // One walking thread, once per folder: waiting for the lock is fine.
            std::lock_guard guard(progress.path_lock);
            progress.current_path = relative.empty() ? address : join(address, relative);
        }
        // The span only views a listing that the walk holds for one pass of its loop, so the
        // entries are copied to outlive it.
        listings.insert_or_assign(std::string(relative), std::vector<ListedEntry>(entries.begin(), entries.end()));
    };
    ListedScan out;
    std::vector<std::string> too_deep;
    auto walked = walk_listed_tree(lister, progress.cancel, visit, &too_deep);
    if (!walked) {
        progress.unreadable.fetch_add(1, std::memory_order_relaxed);
        out.failure = std::move(walked.error());
    }
    // A folder past the walk's limits counts as one that couldn't be read.
    progress.unreadable.fetch_add(too_deep.size(), std::memory_order_relaxed);
    // Set once the counters are final, but before the tree is built: a reader that sees `done`
    // can't take it to mean that the result is ready.
    progress.done.store(true, std::memory_order_release);
    out.tree = finish_listed_node(path_display_name(address), std::string(), listings);
    return out;
}

// `path` is one buffer for the whole recursion: each index is pushed before the child is looked at
// and popped after, so it returns unchanged, and each hit stores a copy. The indices hold only
// while the tree keeps its child order.
void collect_extension(const ScanNode& node, std::string_view extension, NodePath& path,
                       std::vector<ExtensionFile>& out) {
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        const ScanNode& child = node.children[i];
        path.push_back(static_cast<std::uint32_t>(i));
        if (child.is_dir) {
            collect_extension(child, extension, path, out);
        } else {
            // The qualifier is needed because the parameter `extension` hides the function of that
            // name.
            std::string_view ext = quill::extension(child.name);
            if (ascii_iequal(ext, extension)) out.push_back({path, child.size});
        }
        path.pop_back();
    }
}

// Rounds down to whole seconds since 1970; earlier times become 0, as in the listed nodes.
std::int64_t unix_seconds(std::filesystem::file_time_type t) {
    const auto sys = std::chrono::file_clock::to_sys(t);
    const auto secs = std::chrono::floor<std::chrono::seconds>(sys).time_since_epoch().count();
    return std::max<std::int64_t>(secs, 0);
}

ScanNode file_node(std::string name, std::uint64_t size, std::int64_t modified) {
    ScanNode node;
    node.name = std::move(name);
    node.size = size;
    node.newest = std::max<std::int64_t>(modified, 0);
    node.files = 1;
    return node;
}

Result<ScanNode> scan_local_path(const std::string& path, const ScanOptions& options) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Looks at the item itself without following a link; a following status call would report the
    // target, and the symlink case below would never be reached.
    const fs::file_status status = fs::symlink_status(path, ec);
    // A missing path can show up as an error code or only as the type, so both are tested, and the
    // system's message is preferred when there is one.
    if (ec || status.type() == fs::file_type::not_found) return fail(ec ? ec.message() : "it isn't there");
    switch (status.type()) {
        case fs::file_type::symlink:
            return fail("it's a link, and links aren't scanned");
        case fs::file_type::directory: {
            ScanProgress progress;
            auto root = std::make_shared<LiveNode>(path_display_name(path));
            ScanNode tree = scan_folder(path, options, progress, root);
            // The walk counts the folder itself, then a failed listing: a
            // folder that could not be listed must not pass for an empty one.
            if (progress.folders.load() == 1 && progress.unreadable.load() == 1 && tree.children.empty())
                return fail("the folder can't be listed");
            return tree;
        }
        case fs::file_type::regular: {
            const std::uint64_t size = fs::file_size(path, ec);
            // The file can vanish or change after the status call, so each later query is checked
            // on its own and reported as an error instead of thrown.
            if (ec) return fail(ec.message());
            const auto written = fs::last_write_time(path, ec);
            if (ec) return fail(ec.message());
            return file_node(path_display_name(path), size, unix_seconds(written));
        }
        default:
            // Pipes, sockets and devices are never counted by a scan either.
            return fail("it isn't a file or a folder");
    }
}

}  // namespace

// The deleter frees the tree on the thread that drops the last reference, and only then starts the
// page return, which needs the freed memory to have something to give back. No exception may leave
// a shared_ptr deleter, hence the catch-all.
std::shared_ptr<ScanNode> share_tree(ScanNode tree) {
    return std::shared_ptr<ScanNode>(new ScanNode(std::move(tree)), [](const ScanNode* node) {
        delete node;
        try {
            spawn_detached("", return_free_pages);
        } catch (...) {
            // No thread could start: the pages stay with the allocator.
        }
    });
}

// Depth first with an explicit stack, so deep trees don't use up the call stack. A folder is
// visited before its subfolders, and siblings in reverse: after a listing of a and b, b and all
// below it come before a. Only a stop or a failed listing of the walked folder itself gives an
// error; visits already made stand.
Result<void> walk_listed_tree(FolderLister& lister, const std::atomic<bool>& stop, const ListedVisitor& visit,
                              std::vector<std::string>* left_out) {
    // Each folder still to list with its depth below the walked item.
    std::vector<std::pair<std::string, std::size_t>> stack{{std::string(), 0}};
    while (!stack.empty()) {
        // The entry is moved out before pop_back destroys it, and the pushes below may reallocate
        // the stack.
        auto [relative, depth] = std::move(stack.back());
        stack.pop_back();
        if (stop.load(std::memory_order_relaxed)) return std::unexpected(Error::stopped());
        auto listed = lister.list(relative);
        if (!listed) {
            if (relative.empty()) return std::unexpected(std::move(listed.error()));
            continue;  // a deeper folder that can't be listed is left out
        }
        if (visit) visit(relative, *listed);
        for (const ListedEntry& e : *listed) {
            // Links to folders are not entered, so a link pointing back up can't make the walk
            // circle.
            if (!e.facts.is_dir || e.facts.is_link) continue;
            std::string inner = relative.empty() ? e.name : relative + "/" + e.name;
            // Tested before pushing, so a folder past the limits is never listed, though its
            // parent's listing still names it. Finding "a/b" while listing "a" at depth 1 tests
            // depth 2 and length 3.
            if (past_walk_limits(depth + 1, inner.size())) {
                if (left_out) left_out->push_back(std::move(inner));
                continue;
            }
            stack.emplace_back(std::move(inner), depth + 1);
        }
    }
    return {};
}

// Returns the tree even when the walk failed, so a caller that must tell a failure from an empty
// folder has to pass `failure`. It is overwritten either way, and left empty on success.
ScanNode scan_remote(FolderLister& lister, const std::string& address, ScanProgress& progress,
                     std::optional<Error>* failure) {
    ListedScan scanned = walk_listed(lister, address, progress);
    if (failure) *failure = std::move(scanned.failure);
    return std::move(scanned.tree);
}

// Runs the whole scan on the calling thread. Returns what `send` reports, which start_scan uses to
// decide whether to call `delivered`.
bool scan_job(Sender<ScanResult> tx, std::string path, ScanOptions options, std::shared_ptr<ScanProgress> progress,
              std::shared_ptr<LiveNode> root, std::shared_ptr<FolderLister> lister) {
    ScanNode tree;
    std::vector<ExtStat> extensions;
    if (lister) {
        // A listed scan takes no options, and the live root stays empty.
        tree = scan_remote(*lister, path, *progress);
        extensions = extension_stats(tree);
    } else {
        tree = scan_folder(path, options, *progress, root, &extensions);
    }
    return tx.send(ScanResult{std::move(tree), std::move(extensions)});
}

RunningScan start_scan(std::string path, ScanOptions options, const std::shared_ptr<ScanProgress>& running,
                       std::function<void()> delivered, std::shared_ptr<FolderLister> lister) {
    // The earlier scan is only asked to stop, not waited for. It may run on for a while, but the
    // new scan gets its own progress, root and channel, so the two can't mix.
    if (running) running->cancel.store(true);
    RunningScan scan;
    scan.path = path;
    scan.started = std::chrono::steady_clock::now();
    scan.progress = std::make_shared<ScanProgress>();
    scan.root = std::make_shared<LiveNode>(path_display_name(path));
    scan.unreadable = std::make_shared<UnreadableLog>();
    platform::FolderLister inner = options.lister ? std::move(options.lister) : platform::FolderLister(platform::list_folder);
    // Wraps the listing function so that failures are logged with their reasons. Walking threads
    // may list at the same time, so both lists grow under one lock, which keeps equal indices on
    // the same folder. The closure shares ownership of the log. A scan through `lister` ignores
    // the options and so bypasses this wrapper.
    options.lister = [inner = std::move(inner), log = scan.unreadable](const std::string& folder) {
        auto listing = inner(folder);
        if (!listing) {
            std::lock_guard guard(log->lock);
            log->paths.push_back(folder);
            log->reasons.push_back(listing.error().message);
        }
        return listing;
    };
    auto [tx, rx] = make_channel<ScanResult>();
    scan.results = std::move(rx);
    // The thread takes its own references to the progress and root, so the caller may drop the
    // RunningScan early. `path` is moved only here, after its uses above.
    spawn_detached("", [tx = std::move(tx), path = std::move(path), options = std::move(options),
                        progress = scan.progress, root = scan.root, delivered = std::move(delivered),
                        lister = std::move(lister)]() mutable {
        // The result is in the channel before `delivered` runs, so the callback can fetch it at
        // once; a failed send skips the callback.
        if (scan_job(std::move(tx), std::move(path), std::move(options), std::move(progress), std::move(root),
                     std::move(lister)) &&
            delivered)
            delivered();
        // The live tree's file lists were freed while the finished tree was
        // built, in between its lists: nothing will reuse those pages.
        return_free_pages();
    });
    return scan;
}

Result<ScanNode> scan_path(const std::string& path, const ScanOptions& options, FolderLister* lister) {
    if (!lister) return scan_local_path(path, options);
    auto facts = lister->item();
    if (!facts) return std::unexpected(std::move(facts.error()));
    if (facts->is_dir && !facts->is_link) {
        ScanProgress progress;
        ListedScan scanned = walk_listed(*lister, path, progress);
        // A failed walk must not pass for an empty folder.
        if (scanned.failure) return std::unexpected(std::move(*scanned.failure));
        return std::move(scanned.tree);
    }
    return file_node(path_display_name(path), facts->size, facts->modified);
}

// Works on a copy of `path`, the position of `node`, so the hits count from the tree's root: with
// path {1}, a match at child 3 is stored as {1, 3}. Hits are appended; `out` isn't cleared.
void paths_with_extension(const ScanNode& node, std::string_view extension, const NodePath& path,
                          std::vector<ExtensionFile>& out) {
    NodePath at = path;
    collect_extension(node, extension, at, out);
}

}  // namespace quill
