#pragma once
// Sizes in Storage Analysis: the size box (a drag field over a size that
// also takes a typed size), the Sizes histogram's nine ranges, the files
// large enough to be duplicate candidates, and the scrolled list that draws
// only the rows in view.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/scan.hpp"

namespace quill {

// The largest size a box holds: 10^15 bytes.
inline constexpr double kSizeBoxMost = 1e15;
// Dragging moves the size by 1 % per point, never less than this per point.
inline constexpr double kSizeBoxLeastStep = 65536;

inline constexpr std::string_view kSizeBoxHover =
    "Drag, or click and type a size such as 500 MB, 2 GB or 100 KB. 0 turns it off.";

// "off" below one byte, else the size as format_size writes it.
std::string size_box_text(double value);

// The box's value as bytes: truncated toward zero; negatives and NaN give 0,
// anything beyond the largest 64-bit number gives that number.
std::uint64_t size_box_bytes(double value);

// A typed text as the box's new value (clamped to 0 … 10^15); nothing when
// the text is not a size, so the value stays.
std::optional<double> typed_size_box_value(std::string_view text);

// Drag points per step: 1 % of the value, at least 65,536 bytes.
double size_box_speed(double value);

// The size box in the current window, `id` naming it; true when the size
// changed in this frame.
bool size_box(std::string_view id, std::uint64_t& size);

// One range of the Sizes histogram.
struct SizeBucket {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    bool operator==(const SizeBucket&) const = default;
};
using SizeBuckets = std::array<SizeBucket, 9>;

// The lower bounds of the nine ranges (each range ends below the next one's).
extern const std::array<std::uint64_t, 9> kSizeBucketFrom;

// The range that holds a file of this size.
std::size_t size_bucket_of(std::uint64_t size);

// Adds the node's files (all below a folder) to the buckets; with a kinds
// mask other than 0 only files of those categories.
void size_histogram(const ScanNode& node, std::uint16_t kinds, SizeBuckets& buckets);

// A duplicate candidate: where it is in the tree and on disk, and its size.
struct LargeFile {
    NodePath path;
    std::string fs_path;
    std::uint64_t size = 0;
    bool operator==(const LargeFile&) const = default;
};

// Appends every file of at least `threshold` bytes below the folder in
// depth-first tree order; `path` and `fs_path` are the folder's and come
// back as they were given.
void collect_large_files(const ScanNode& folder, std::uint64_t threshold, NodePath& path, std::string& fs_path,
                         std::vector<LargeFile>& out);

// A vertical scroll area of `rows` rows of `row_height` points (plus the
// style's item spacing); `draw` is called with the first and one past the
// last row in view.
void row_list(std::string_view id, float row_height, std::size_t rows,
              const std::function<void(std::size_t first, std::size_t end)>& draw);

}  // namespace quill
