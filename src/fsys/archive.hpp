#pragma once
// Archives as read-only folders: which file names are archives, how a path
// that runs through one splits into the archive file and the path inside
// it, the archive's entry list (kept for the last few archives read), the
// listing of one folder inside an archive, and copying an archive's whole
// content, one folder or one file out to a local folder with progress,
// pause and stop. Nothing here ever writes into an archive, and nothing is
// ever written outside the destination whatever names the archive holds.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "fsys/transfer.hpp"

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

// Every entry of one archive in name order, one per name, with a folder
// entry for every ancestor. Never changed once built.
struct ArchiveIndex {
    std::vector<ArchiveEntry> entries;
    // The file names the archive holds more than once, with how many times.
    std::map<std::string, std::uint32_t, std::less<>> repeated_files;
    const ArchiveEntry* find(std::string_view name) const;
};

// The entry list of an archive file, from the cache of the last six
// archives read while the file's time and size stay the same. Errors: the
// folder-reading text for a missing or unreadable file, "Not an archive",
// "This archive couldn't be read: {}".
Result<std::shared_ptr<const ArchiveIndex>> read_archive(const std::string& archive);

// One folder inside an archive as (name, size, modified, is_dir) rows, the
// direct children in name order; "{} isn't a folder in this archive." when
// the inner path is no folder there.
Result<std::vector<ArchiveEntry>> list_archive_folder(const std::string& archive, const std::string& inner);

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
Result<void> copy_out_of_archive(const std::string& source, const std::string& destination, TransferControl& control,
                                 bool destination_made = false, std::vector<LeftOutEntry>* left_out = nullptr);

// Moments where a test makes a race or a kill happen: after each step of
// an entry's data is written (given the entry's destination and the bytes
// written so far), and before an entry's file takes its final name.
struct ArchiveTestHooks {
    std::function<void(const std::string& destination, std::uint64_t written)> after_step;
    std::function<void(const std::string& destination)> before_naming;
};
void set_archive_test_hooks(ArchiveTestHooks hooks);

}  // namespace quill
