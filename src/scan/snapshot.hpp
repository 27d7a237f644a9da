#pragma once
// Snapshots: a saved copy of a finished scan tree (names, sizes, newest
// times; never file contents) in a flat little-endian file, and the
// comparison of the current tree with a loaded one.
//
// File layout (".vnsnap"):
//   magic        8 bytes  "VNSNAP1\n"
//   root length  u32      byte length of the root path (at most 65,536)
//   root         bytes    the scanned path, absolute, kept byte for byte
//                         (files of earlier versions may hold it relative)
//   time saved   i64      Unix seconds (UTC)
//   tree         node     the root node, then its descendants in pre-order
// Each node:
//   name length  u32, name bytes, size u64, newest i64, kind u8 (1 = folder),
//   and for a folder only: child count u32 and the children in child order.
// A file's node takes 21 bytes plus its name, a folder's 25 plus its name.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "scan/scan.hpp"

namespace quill {

inline constexpr std::string_view kSnapshotMagic{"VNSNAP1\n", 8};

// Longest name or root path a snapshot holds.
inline constexpr std::uint32_t kSnapshotMaxName = 65536;

// Deepest folder nesting a snapshot holds (the root is level 1). Deeper
// files are refused by the reader as damaged and by the writer up front.
inline constexpr std::uint32_t kSnapshotMaxDepth = 4096;

// A snapshot read back from its file.
struct Snapshot {
    std::string root;             // the scanned folder's path as saved (bytes kept; relative in older files)
    std::int64_t time_saved = 0;  // Unix seconds (UTC) when the file was written
    ScanNode tree;                // in the order stored in the file
};

// One node per node of the current tree, in the same shape and child order.
struct ChangeTree {
    std::vector<ChangeTree> children;
    // The node's size in the snapshot; -1 when it is new (absent there, or
    // present as the other kind). Set even when the size did not change.
    std::int64_t old_size = -1;
};

// One line of the change list.
struct ChangeItem {
    std::string path;               // relative to the scan root, names joined by "/"; "" is the root
    std::optional<NodePath> node;   // place in the current tree; none when deleted
    std::uint64_t old_size = 0;     // 0 for a new item
    std::uint64_t new_size = 0;     // 0 for a deleted item
    bool is_dir = false;            // for a deleted item: the snapshot's kind
    bool operator==(const ChangeItem&) const = default;
};

// Saves `tree` with `root` as the recorded path, made absolute against the
// working folder and lexically normal. The file is written beside
// its target under a temporary name, flushed to the disk and renamed over
// the target, so a failed save leaves an earlier file as it was and no
// temporary file behind. A symbolic link is saved through; a target that is
// no regular file (a folder, a FIFO, a device) is refused untouched with
// "{file} is not a regular file". Other errors carry the system's text.
Result<void> write_snapshot(const std::string& file, std::string_view root, const ScanNode& tree);

// Reads a snapshot. Errors: the system's text when the file cannot be opened
// or read, "not a Quillaton snapshot", "corrupt snapshot", or "unexpected end
// of file" when the file stops inside a field. Memory use is bounded by the
// file's size and the reading does not recurse.
Result<Snapshot> read_snapshot(const std::string& file);

// Compares the current tree with a snapshot's tree: the ChangeTree of the
// current root and the change list, biggest change first (stable).
std::pair<ChangeTree, std::vector<ChangeItem>> snapshot_changes(const ScanNode& current,
                                                                const ScanNode& snapshot);

// Whether the snapshot is of the folder `root`: both made absolute against
// the working folder (an earlier version saved the root as typed) and
// compared as normal paths, byte for byte.
bool snapshot_is_of(const Snapshot& snapshot, std::string_view root);

// Follows a NodePath down a ChangeTree; nullptr when a position leaves it.
const ChangeTree* change_at(const ChangeTree& root, std::span<const std::uint32_t> path);

}  // namespace quill
