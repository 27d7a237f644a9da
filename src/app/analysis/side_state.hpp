#pragma once
// What the side panel's tabs keep between frames: the Sizes histogram with
// the folder and kinds it counts, the list of one extension's files, the
// loaded snapshot with its comparison and the jobs that load and choose
// snapshot files, the duplicate search with its sets and list lines, the
// numbered sequences found, and the status bar's last message.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/analysis/size_box.hpp"
#include "base/channel.hpp"
#include "base/error.hpp"
#include "map/mapcolours.hpp"
#include "scan/dupes.hpp"
#include "scan/scan.hpp"
#include "scan/sequences.hpp"
#include "scan/snapshot.hpp"

namespace quill {

// The Sizes histogram of one folder of one tree under one kinds mask.
struct SizeHistogramKey {
    const ScanNode* tree = nullptr;  // the root the focus path is walked from
    NodePath focus;
    std::uint16_t kinds = 0;
    bool operator==(const SizeHistogramKey&) const = default;
};

struct SizeHistogramCache {
    SizeHistogramKey key;
    std::optional<SizeBuckets> buckets;  // none while it is being counted
    std::optional<Receiver<SizeBuckets>> job;
    // Set to end the count early (at quit); the part counted is dropped.
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
};

// Every file of one extension, largest first, for the files-of-a-type window.
struct FindAllList {
    std::string extension;
    std::vector<std::pair<NodePath, std::uint64_t>> files;
    std::uint64_t total = 0;
};

// How many entries of a change list are new, deleted, grown and shrunk.
struct ChangeCounts {
    std::uint64_t added = 0, deleted = 0, grew = 0, shrank = 0;
    bool operator==(const ChangeCounts&) const = default;
};

// The comparison of the current tree with the loaded snapshot.
struct SnapshotComparison {
    std::shared_ptr<const ChangeTree> tree;
    std::vector<ChangeItem> list;  // biggest change first
    ChangeCounts counts;
};

// What a snapshot load sends: the snapshot, or the line saying why not.
using SnapshotLoad = Result<Snapshot>;

// A file dialog's answer: a chosen path, nothing when cancelled, or why it
// could not open.
using FileChoice = Result<std::optional<std::string>>;

// A line of the Duplicates list: a set's heading or one of its copies.
struct DupeRow {
    std::uint32_t group = 0;
    bool header = true;
    std::uint32_t member = 0;
    bool operator==(const DupeRow&) const = default;
};

struct SidePanelState {
    // Sizes.
    std::optional<SizeHistogramCache> size_hist;
    // File types: the list "Find All" made.
    std::optional<FindAllList> find_all;
    // Changes.
    std::optional<Snapshot> snapshot;
    std::optional<Receiver<SnapshotLoad>> snapshot_job;
    std::string snapshot_job_path;  // shown if the load ends without a word
    std::optional<std::string> snapshot_message;
    std::shared_ptr<const SnapshotComparison> comparison;
    std::optional<Receiver<std::string>> save_job;  // the message of a save under way
    std::optional<Receiver<FileChoice>> save_dialog;
    std::optional<Receiver<FileChoice>> open_dialog;
    // The typed path box where no file dialog exists: open for saving or
    // for comparing, with its text.
    std::optional<bool> path_box_saves;
    std::string path_box_text;
    // Duplicates.
    std::optional<DupeSearch> dupe_job;
    std::vector<DupeGroup> dupe_groups;
    std::vector<DupeRow> dupe_rows;
    std::uint64_t dupes_unreadable = 0;
    bool dupes_searched = false;
    bool dupes_only = false;
    std::shared_ptr<const NodePathSet> spotlight;
    // Sequences.
    std::uint64_t min_frames = 0;
    std::optional<std::vector<Sequence>> sequences;
    // The status bar's message, with whether it reports an error.
    std::optional<std::pair<std::string, bool>> status_message;
};

}  // namespace quill
