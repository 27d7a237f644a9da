#pragma once
// The duplicate finder: sets of files with identical contents anywhere in the
// scan, and the space their extra copies take. It reads only what it must, in
// stages: equal recorded size, equal digest of the first 65,536 bytes, equal
// bytes. A group of a few files is read side by side, each file once, block
// by block, and a file stops being read once it matches no other; a larger
// group is split by digests of whole files first, and each part compared
// with its first file. Digests are XXH3's 128 bits, fast but not
// cryptographic, so they only narrow the search: what is reported was
// compared byte by byte (two files of one block are compared at once,
// without digests); hard links of one file count once.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.hpp"
#include "scan/scan.hpp"

namespace quill {

// The content_hash limit that reads the whole file.
inline constexpr std::uint64_t kNoByteLimit = UINT64_MAX;

// Another name (hard link) of a file already in a group: the same data, so
// it frees nothing and is not counted as a copy.
struct DupeLink {
    NodePath node;
    std::string path;
    bool operator==(const DupeLink&) const = default;
};

struct DupeFile {
    NodePath node;          // the file in the scan tree
    std::string path;       // its full path, used to read it
    std::uint64_t size = 0; // as the scan recorded it
    std::vector<DupeLink> links;  // its other names among the candidates
    bool operator==(const DupeFile&) const = default;
};

struct DupeGroup {
    std::vector<DupeFile> files;  // two or more distinct files, in candidate order
    std::uint64_t size = 0;
    // The bytes the extra copies take: (files − 1) × size.
    std::uint64_t wasted() const { return files.empty() ? 0 : (files.size() - 1) * size; }
};

// Shared between the search and the interface, which reads it every frame.
struct DupeProgress {
    std::atomic<std::uint64_t> total{0};  // bytes the search plans to read
    std::atomic<std::uint64_t> done{0};   // bytes read so far
    std::atomic<bool> stop{false};        // set by Cancel
    std::atomic<std::uint64_t> unreadable{0};  // candidates that could not be read
};

using ContentDigest = std::array<std::uint8_t, 16>;

// The XXH3 128-bit digest of the file's first `limit` bytes (kNoByteLimit: all of it);
// nothing when the search was stopped, the file is no longer a regular file
// of its recorded size, or it could not be opened or read. Never reads past
// the recorded size.
std::optional<ContentDigest> content_hash(const DupeFile& file, std::uint64_t limit, DupeProgress& progress);

// The groups of identical files among the candidates, largest waste first.
// Candidates come in the tree's walk order; files of 0 bytes are ignored.
std::vector<DupeGroup> find_duplicates(std::vector<DupeFile> candidates, DupeProgress& progress);

// Every file of the tree of at least `min_size` bytes (a minimum below 1
// counts as 1), in pre-order, with its path under `root_path`.
std::vector<DupeFile> duplicate_candidates(const ScanNode& root, std::string_view root_path,
                                           std::uint64_t min_size);

// --- the background search --------------------------------------------------

struct DupeSearch {
    std::shared_ptr<DupeProgress> progress;
    Receiver<std::vector<DupeGroup>> reply;  // disconnected without a value: ended without a result
};

// Starts a search on a detached thread with a fresh progress record.
DupeSearch start_duplicate_search(std::vector<DupeFile> candidates);

}  // namespace quill
