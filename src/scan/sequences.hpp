#pragma once
// Numbered file sequences (render frames, simulation caches, scanned film):
// runs of files in one folder that differ only by a frame number, such as
// "shot010_comp.1001.exr", "shot010_comp.1002.exr", ... Found in a folder
// listing, or in every folder of the scan tree on a background thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/channel.hpp"
#include "scan/scan.hpp"

namespace quill {

inline constexpr std::size_t kMaxStoredGaps = 20;

struct Sequence {
    NodePath folder;  // empty from find_sequences; set by the tree search
    std::string prefix;
    std::string suffix;  // empty, or "." and the extension
    // At most kMaxStoredGaps (first missing, last missing) pairs, ascending.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> gaps;
    std::uint64_t count = 0;
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::uint64_t step = 1;
    std::uint64_t total_size = 0;
    std::uint64_t missing = 0;  // all missing frames, also beyond the stored gaps
    bool fixed_width = false;
    std::uint8_t width = 0;  // meaningful when fixed_width is set
    // Input positions in frame order (number, then position); the rows of
    // the tree search carry none.
    std::vector<std::size_t> members;

    bool operator==(const Sequence&) const = default;
};

// A file of a listing by name and size, as the sequence search reads it.
struct SizedName {
    std::string_view name;
    std::uint64_t size = 0;
};

// The sequences among a folder's files, in no defined order. A minimum below
// 2 counts as 2.
std::vector<Sequence> find_sequences(std::span<const SizedName> files, std::uint64_t min_count);

// "shot010_comp.####.exr", or "a.{frame}.png" without a fixed width.
std::string sequence_display_name(const Sequence& sequence);

// "1001–1100", or "1001–1199 by 2" when the step is 2 or more.
std::string sequence_range_text(const Sequence& sequence);

// Every sequence of the tree, sorted by total size descending, then display
// name; nothing when the stop flag was seen (never a partial list).
std::optional<std::vector<Sequence>> sequences_of_tree(const ScanNode& root, std::uint64_t min_frames,
                                                       const std::atomic<bool>& stop);

// --- the background search --------------------------------------------------

// The body of the search thread: sends the sorted rows when the search
// completes, nothing when it was stopped, then lets go of the tree.
void sequence_search_thread(std::shared_ptr<const ScanNode> tree, std::uint64_t min_frames,
                            std::shared_ptr<std::atomic<bool>> stop, Sender<std::vector<Sequence>> reply);

// A running search as its starter keeps it: setting `stop` cancels it, and
// dropping `reply` makes its result go nowhere.
struct SequenceSearch {
    std::shared_ptr<std::atomic<bool>> stop;
    Receiver<std::vector<Sequence>> reply;
};

// Starts a search of the tree on a detached thread. A minimum of 0 means the
// default of 3 frames. A reply channel that is disconnected without a value
// means the search ended without a result.
SequenceSearch start_sequence_search(std::shared_ptr<const ScanNode> tree, std::uint64_t min_frames);

}  // namespace quill
