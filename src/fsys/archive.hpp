#pragma once
// Archives as read-only folders: which file names are archives, how a path
// that runs through one splits into the archive file and the path inside
// it, the archive's entry list (kept for the last few archives read), the
// listing of one folder inside an archive, and copying an archive's whole
// content, one folder or one file out to a local folder with progress,
// pause and stop. Nothing here ever writes into an archive, and nothing is
// ever written outside the destination whatever names the archive holds.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "fsys/transfer.hpp"
#include "platform/file_ops.hpp"

namespace quill {

enum class ArchiveKind : std::uint8_t { Zip = 0, SevenZip = 1, Tar = 2, TarGz = 3, TarXz = 4, TarBz2 = 5 };

// The kind a file name's ending names (A to Z in any case); none for any
// other name, a bare .gz, .xz or .bz2 included.
std::optional<ArchiveKind> archive_kind(std::string_view name);

// The file name without its archive ending (the whole double ending of
// .tar.gz and the like); the name itself when nothing would be left.
std::string archive_stem(std::string_view name);

// The archive file and the path inside it ("/"-separated, empty for the
// archive file itself).
struct ArchivePath {
    std::string archive;
    std::string inner;
    bool operator==(const ArchivePath&) const = default;
};
// Splits at the first component with an archive ending that is a regular
// file, a link followed as the archive reader follows it: an archive file.
// The file is not opened: one that isn't really an archive still splits,
// and reading it says why it couldn't be read. A folder whose name merely
// ends like an archive is walked through; a missing item, or anything else
// with an archive ending, gives none, and so do server paths and paths
// with no archive ending. Asks the file system once for each component
// with an archive ending up to the split, and never for other paths.
std::optional<ArchivePath> split_archive(std::string_view path);
// The same for a path already known not to be a server path.
std::optional<ArchivePath> split_local_archive(std::string_view path);
// Whether the path is an archive file itself: split_archive splits it with
// nothing inside (an archive inside another archive is an entry of that
// one). False at once for a name without an archive ending.
bool is_archive_file(const std::string& path);

// An entry name made safe: "\" becomes "/", empty and "." pieces go; none
// when a piece is ".." or nothing is left.
std::optional<std::string> clean_entry_name(std::string_view name);

struct ArchiveEntry {
    std::string name;  // cleaned, "/"-separated
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // Unix seconds, 0 when unknown
    bool is_dir = false;
    bool operator==(const ArchiveEntry&) const = default;
};

// Every entry of one archive as a tree: each node holds its own name (one
// piece of the path) and its parent, so the index grows with the bytes of
// the names the archive holds, however deep they go. Node 0 is the archive
// itself; a folder's children are in name order; a folder named only on
// the way to an entry is there too. Never changed once built.
struct ArchiveIndex {
    struct Node {
        std::string name;  // this piece only; empty for the archive itself
        std::uint64_t size = 0;
        std::int64_t modified = 0;  // Unix seconds, 0 when unknown
        std::uint32_t parent = 0;
        std::uint32_t first_child = 0;  // into `children`
        std::uint32_t child_count = 0;
        std::uint32_t times = 0;  // how many file entries of this name the archive holds
        bool is_dir = false;
    };
    std::vector<Node> nodes;
    std::vector<std::uint32_t> children;
    std::uint64_t name_bytes = 0;  // the bytes of every node's name

    const Node& root() const { return nodes.front(); }
    // The node a "/"-separated name leads to; none for a missing one and "".
    const Node* find(std::string_view name) const;
    std::span<const std::uint32_t> children_of(const Node& node) const {
        return std::span(children).subspan(node.first_child, node.child_count);
    }
    // The whole "/"-separated name of a node.
    std::string full_name(const Node& node) const;
    // The sizes of the files at or under a node added up.
    std::uint64_t file_bytes(const Node& node) const;
    // Every node under `top` (not `top` itself) in name order with its name
    // below `top`, parents before their children; no recursion, so any
    // depth is walked. The visitor returns false to end the walk.
    template <class Visit>
    void for_each_below(const Node& top, Visit&& visit) const;
    std::size_t entry_count() const { return nodes.size() - 1; }
};

template <class Visit>
void ArchiveIndex::for_each_below(const Node& top, Visit&& visit) const {
    // Each level keeps the next child to visit and the name's length above it.
    struct Level {
        std::span<const std::uint32_t> left;
        std::size_t name_length;
    };
    std::vector<Level> levels{{children_of(top), 0}};
    std::string name;
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.left.empty()) {
            levels.pop_back();
            continue;
        }
        const Node& node = nodes[level.left.front()];
        level.left = level.left.subspan(1);
        name.resize(level.name_length);
        if (!name.empty()) name += '/';
        name += node.name;
        if (!visit(std::string_view(name), node)) return;
        if (node.child_count > 0) levels.push_back({children_of(node), name.size()});
    }
}

// What a read of an archive's index heeds. `stop` is looked at between
// entries and at every step of data passed over (a compressed tar or a 7z
// has to be decompressed to reach its next entry); a stop ends the read
// with "stopped". With `room`, the room a copy of the whole archive has:
// entries whose sizes as their headers give them add up past it end the
// read with "There isn't room for it here: …" at once.
struct ArchiveReadLimits {
    const std::atomic<bool>* stop = nullptr;
    std::optional<std::uint64_t> room;
};

// The entry index of an archive file, from the cache of the last six
// archives read while the file's time and size stay the same (a read that
// was stopped or ran out of room is not kept). Errors: the folder-reading
// text for a missing or unreadable file, "Not an archive", "This archive
// couldn't be read: {}", "{} holds more entries than Quillaton can list"
// past 2,000,000 entries or 64 MiB of names.
Result<std::shared_ptr<const ArchiveIndex>> read_archive(const std::string& archive, const ArchiveReadLimits& limits = {});

// The free room of the file system that holds `destination` (or its nearest
// existing parent); none when no parent can be asked.
std::optional<std::uint64_t> free_room(const std::string& destination);

// One folder inside an archive as (name, size, modified, is_dir) rows, the
// direct children in name order; "{} isn't a folder in this archive." when
// the inner path is no folder there.
// A stop (`stop` set) ends the read with "stopped".
Result<std::vector<ArchiveEntry>> list_archive_folder(const std::string& archive, const std::string& inner,
                                                      const std::atomic<bool>* stop = nullptr);

// The facts of a path inside an archive file (a folder sums the sizes of
// everything under it; an implicit folder has no time); none for the
// archive file itself, a real folder with an archive ending, an unreadable
// archive or a missing entry.
std::optional<ItemFacts> archive_item_meta(const std::string& path);
// The same for an archive file and a path inside it.
std::optional<ItemFacts> archive_entry_facts(const std::string& archive, const std::string& inner);

// The bytes of one file inside an archive holding at most `limit` of them
// ("it's {}, too big"); "{} isn't a file in this archive." for a folder or
// a missing entry.
Result<std::string> read_archive_file(const std::string& archive, const std::string& inner, std::uint64_t limit);

// The local path an entry gets: the destination joined with each piece of
// `rest`; "unsafe name in the archive: {}" when a piece is no plain name
// (plain_local_name).
Result<std::string> join_entry_name(const std::string& folder, std::string_view rest);

// Copies what `source` names (an archive file: all of it; a path inside
// one: that folder or file) to `destination`, the path the copied item
// gets. A folder copy makes the destination folder itself first and fails
// when it exists. Stops with "stopped" when the control's stop flag is
// set; waits while it is paused; counts the bytes written. With
// `destination_made` a folder copy goes into the destination folder the
// caller has just made (and owns) instead. Each file is written without a
// name (or under a hidden one) and takes its name only once complete, never
// over anything: a name taken meanwhile ends the copy with "There's already
// something at {}." Of a name the archive holds twice the later file is
// the one copied. With `left_out`, an entry whose name is taken (also by a
// file where its folder would be, as when the archive holds a file and a
// folder of one name) is left out and told there, and the copy goes on.
struct LeftOutEntry {
    std::string name;  // the entry's name in the archive
    std::string why;   // "There's already something at {}."
    bool operator==(const LeftOutEntry&) const = default;
};
// With `skipped`, a copy of a whole archive counts there the entries it
// leaves out, by why (a copy of part of one counts nothing).
struct SkippedEntries {
    std::uint64_t symbolic_links = 0, hard_links = 0, special_files = 0, unsafe_names = 0;
    SkippedEntries& operator+=(const SkippedEntries& more);
    bool operator==(const SkippedEntries&) const = default;
};
// The status line's sentences for them, in that order, each in the form
// left_out_text gives with `done` ("2 symbolic links were not extracted",
// "1 entry with an unsafe name was not extracted"); none for a kind left
// out of nothing.
std::vector<std::string> skipped_entries_texts(const SkippedEntries& skipped, std::string_view done);
// With `made`, each folder and file the copy makes at or below
// `destination` is noted there, so that a failure can remove that and
// nothing else (platform::remove_made_items).
Result<void> copy_out_of_archive(const std::string& source, const std::string& destination, TransferControl& control,
                                 bool destination_made = false, std::vector<LeftOutEntry>* left_out = nullptr,
                                 platform::MadeItems* made = nullptr, SkippedEntries* skipped = nullptr);

// Moments where a test makes a race or a kill happen: after each step of
// an entry's data is written (given the entry's destination and the bytes
// written so far), after each step of data a read passes over on its way
// to the next entry (given the bytes passed over in that read so far), and
// before an entry's file takes its final name.
struct ArchiveTestHooks {
    std::function<void(const std::string& destination, std::uint64_t written)> after_step;
    std::function<void(std::uint64_t passed)> after_passing;
    std::function<void(const std::string& destination)> before_naming;
};
void set_archive_test_hooks(ArchiveTestHooks hooks);

}  // namespace quill
