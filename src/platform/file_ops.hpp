#pragma once
// The local file actions that change files: new items, deletion for good,
// copies and moves, each made so that a race with another program never
// makes it touch what it didn't mean to.
//
// - Removal walks by descriptors: a link is unlinked and never followed, a
//   folder swapped for a link while the walk runs is not entered, and a
//   mount point (another file system, or the root of a bind mount) is never
//   entered: the walk stops there with an error.
// - A copy reads only regular files (never waiting on a FIFO or a device),
//   writes into a file without a name (or a hidden one) and gives it its
//   final name only when it is complete; that name never replaces anything.
//   A copy that fails removes only what it made itself.
// - Every rename and move refuses to replace what is at its destination.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.hpp"
#include "platform/volume.hpp"

namespace quill::platform {

// The sentence the delete command shows when a removal stopped part way.
std::string couldnt_delete_text(const Error& error);

// Deletes a file, a link or a folder with everything in it, for good. Stops
// at the first failure (what was removed stays removed) with the system's
// text naming the item, or "{} is a mount point; it was not entered".
// Folders that forbid writing are given write permission so that their
// entries can go.
Result<void> remove_tree_forced(const std::string& path);

// Deletes everything inside a folder, as remove_tree_forced; the folder stays.
Result<void> empty_folder(const std::string& folder);

// Removes the empty folders below `folder` (not links, not mount points),
// adding one to `counter` for each; gives whether `folder` is now empty.
Result<bool> remove_empty_folders(const std::string& folder, std::uint64_t& counter);

// How a long copy shows progress and is paused or stopped.
struct CopyProgress {
    // Asked between steps; false ends the copy with the stop error. It may
    // wait while the job is paused.
    std::function<bool()> go_on;
    // Bytes copied are added here.
    std::atomic<std::uint64_t>* bytes_done = nullptr;
    // Told the name of each file as it starts.
    std::function<void(const std::string& name)> status;
    // When given, a FIFO, socket or device met inside a folder being copied
    // is left out and counted here, and the rest is copied; without it such
    // an item fails the copy.
    std::atomic<std::uint64_t>* specials_skipped = nullptr;
};

// What follows the final name in the hidden name of a file being written
// where the file system has no unnamed files:
// ".{name}.vornik-copy-{8 hexadecimal digits}" in the destination's folder.
inline constexpr std::string_view kCopyPartMark = ".vornik-copy-";

// A file being written that has no final name yet: an unnamed file, or on
// file systems without those a hidden name (kCopyPartMark) in the same
// folder, which its writer holds locked while it lives and whose folder is
// noted in this run's part-file journal first (part_journal.hpp), so a
// later start removes it if the writer is killed. Dropped before
// `give_name`, it leaves nothing behind.
class PendingFile {
public:
    // A pending file in the folder open as `dirfd` (kept open by the caller
    // while this lives) that is to be called `name`; the system's text when
    // none can be made.
    static Result<PendingFile> make(int dirfd, const std::string& name, unsigned mode);
    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&&) = delete;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile();

    int fd() const { return fd_; }

    // Gives the file its final name in its folder, never over anything:
    // EEXIST when the name is taken, else 0 or the system's error.
    int give_name(const std::string& name);

private:
    explicit PendingFile(int dirfd) : dirfd_(dirfd) {}
    int dirfd_;
    int fd_ = -1;
    std::string hidden_;
};

// Files from this size up are copied in steps, asking go_on between them.
inline constexpr std::uint64_t kSteppedCopyFrom = 32ull << 20;
inline constexpr std::uint64_t kCopyStep = 4ull << 20;

// Copies one regular file to `destination`, which must not exist: the name
// appears only when all of the data is there, with the source's permissions
// and modification time. A link, a folder, a FIFO, a socket or a device is
// refused with "{} is a link or special file; not copied". Nothing stays
// behind on failure.
Result<void> copy_regular_file(const std::string& source, const std::string& destination,
                               const CopyProgress& progress = {});

// Copies a file or a folder with everything in it to `destination`, which
// must not exist ("There's already something at {}."). A symbolic link is
// copied as a link with the same target (never followed), with its time;
// a FIFO, a socket or a device is refused as copy_regular_file refuses it,
// or inside a folder left out as CopyProgress::specials_skipped says. On
// failure what this call made is removed again, item by item, and nothing
// else: what another program saved among it meanwhile stays, and the
// failure ends as with_items_that_stayed says; a stop
// keeps what was completely copied (with the folders holding it), and only
// the file being copied goes.
Result<void> copy_local_tree(const std::string& source, const std::string& destination,
                             const CopyProgress& progress = {});

// The file action that copies a template or an item without progress.
Result<void> copy_tree(const std::string& source, const std::string& target);

// What a copy made, item by item, so that a failed copy removes that and
// nothing another program put among it: each item's place below the top
// item ("" for the top item itself, "/a/b" for what is inside it), its
// kind, and the file number, size and time it had once complete.
class MadeItems {
public:
    // place, kind (the S_IFMT bits), size (0 for a folder), file number, time in ns
    using Item = std::tuple<std::string, std::uint32_t, std::uint64_t, std::uint64_t, std::int64_t>;
    // Notes the item open as `fd` (a file once it has its name, a folder
    // once it is made) at `place`.
    void note(const std::string& place, int fd);
    // The same for the item at `path` (a link itself, never followed).
    void note_path(const std::string& place, const std::string& path);
    void add(Item item) { items_.push_back(std::move(item)); }
    const std::vector<Item>& items() const { return items_; }
    bool empty() const { return items_.empty(); }

private:
    std::vector<Item> items_;
};

// Removes from the item at `path` what `made` holds, item by item, each only
// while it is still what the copy made (its kind and file number, and for a
// file also its size and time); a folder goes only once nothing else is left
// in it. What another program saved or changed there stays, with the
// folders that hold it; gives how many such items stayed.
std::uint64_t remove_made_items(const std::string& path, const MadeItems& made);

// A failure's sentence with what a clean-up left in `folder` because
// another program put it there: "{}; {} new items stayed in {}" (the
// failure without its closing full stop); the failure alone when none
// stayed.
std::string with_items_that_stayed(const std::string& failure, std::uint64_t stayed, const std::string& folder);

// Makes the folder `path` for a copy to fill, never one that is there
// already ("There's already something at {}."); gives what it made, so
// that a failed copy can remove that and nothing else.
Result<ItemIdentity> make_folder_for_copy(const std::string& path, std::uint32_t mode);

// Moves an item to `destination` without ever replacing what is there
// ("There's already something at {}."). Across file systems the item is
// copied, the copy checked against the source (the same sizes, the source
// unchanged meanwhile) and flushed to its disk; then the source is removed
// item by item, only what was copied: an item that turned up or changed
// since stays, with the folders that hold it. Failures are finished
// sentences: "Couldn't move {}: {}", "Moved {}, but couldn't remove the
// original: {}", "Moved {}, but {} new items stayed in {}", and when the
// copy itself changed meanwhile "Couldn't move {}: something else changed
// {} while it was being copied" with the destination. A failed copy goes
// as copy_local_tree's does, only what the move made. A stop is the stop
// error and leaves the source as it was.
Result<void> move_local_item(const std::string& source, const std::string& destination,
                             const CopyProgress& progress = {});

// A free name in `folder` for `name`: the name itself, else "stem 2.ext",
// "stem 3.ext", … (with a word: "stem copy.ext", "stem copy 2.ext", …).
std::string unused_name(const std::string& folder, const std::string& name, const std::string& word);
// The same with the test of whether a name is taken given (a server's
// folder, for one).
std::string unused_name(const std::string& folder, const std::string& name, const std::string& word,
                        const std::function<bool(const std::string&)>& item_exists);

// Something is at `path` (a broken link counts).
bool item_exists(const std::string& path);

// Makes "New folder" (or the first free name after it) in `folder`; gives its
// path, or "Couldn't make a folder: {}".
Result<std::string> make_new_folder(const std::string& folder);

// Makes a file of `contents` under the first free name for `name` in
// `folder`; gives its path. The name appears only with all of the contents
// written: a failure leaves nothing ("Couldn't make {}: {}", "Couldn't
// write {}: {}", with `name`).
Result<std::string> make_new_file(const std::string& folder, const std::string& name, const std::string& contents);

// Copies a template file or folder to the first free name for `name` in
// `folder`; gives its path, or "Couldn't make {}: {}" with nothing left.
Result<std::string> make_from_template(const std::string& folder, const std::string& template_path,
                                       const std::string& name);

// The identities (device and file number) of a folder and of every folder
// above it up to the root, climbing the folders' real ".." entries, so a
// folder reached through a link or a bind mount gives the chain of where it
// really is. A path that isn't there starts from its nearest folder that is;
// empty when none can be opened. What the rule that a folder never goes
// inside itself compares against.
std::vector<ItemIdentity> folder_identity_chain(const std::string& path);
// The identity of an item (a link itself unless `follow`); none when it
// can't be read.
std::optional<ItemIdentity> item_identity(const std::string& path, bool follow);

// What tells an item from one rewritten or put in its place since: its
// device and file number, its size (0 for a folder) and its modification
// time in nanoseconds.
struct ItemStamp {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modified_ns = 0;
    bool operator==(const ItemStamp&) const = default;
};
// The stamp of the item at `path` (a link itself); none when it can't be read.
std::optional<ItemStamp> item_stamp(const std::string& path);

// Checks a new name for an item and renames it: the name trimmed of white
// space at both ends; "Type a name." for nothing, "." or ".."; "A name
// can't contain /" (the only character a Linux name can't hold, with NUL);
// "Can't rename a drive." for "/"; "There's already something called {}
// here." when the name is taken (never replaced). Gives the new path.
Result<std::string> check_new_name(const std::string& path, const std::string& new_name);
// "There's already something called {} here." when another item beside
// `path` has the (checked) name `name`; nothing when it's free or names the
// item itself in another spelling.
std::optional<std::string> rename_clash(const std::string& path, const std::string& name);
// The name check alone, for items of any kind: the trimmed name, or the
// sentence it is refused with.
Result<std::string> checked_new_name(const std::string& new_name);
// "Couldn't rename: {}" with the system's text.
std::string rename_error_text(const Error& error);
// Gives the item `from` of `folder` the name `to` in the same folder, both
// single names taken byte for byte (nothing trimmed), never replacing what
// has that name: false when `to` is taken, "Couldn't rename: {}" when the
// system refuses.
Result<bool> rename_in_folder(const std::string& folder, const std::string& from, const std::string& to);

// The SHA-256 of a regular file (a FIFO, a device or a link is refused, so
// the hash never waits), read in 1 MiB pieces: the bytes read are added to
// `counter`, and `stop` ends it with "cancelled". 64 lower-case hex digits.
Result<std::string> sha256_file(const std::string& path, std::atomic<std::uint64_t>& counter, const std::atomic<bool>& stop);
// Two lower-case hex digits per byte.
std::string hex_lower(std::string_view bytes);

// Moments where a test makes a race happen: before the remove walk opens a
// folder it has seen (given the folder's path); before a copy or a new
// file takes its final name, and before a copy makes a folder (given that
// path); and before a move across file systems removes its checked source
// (given the source); after each piece of a copied file's data is written
// (given the destination's path and the bytes written so far).
// `without_tmpfile` makes copies use a hidden name as on file systems
// without unnamed files.
struct FileOpTestHooks {
    std::function<void(const std::string& path)> before_entering;
    std::function<void(const std::string& path)> before_naming;
    std::function<void(const std::string& source)> before_removing_source;
    std::function<void(const std::string& path, std::uint64_t written)> after_copy_step;
    bool without_tmpfile = false;
};
void set_file_op_test_hooks(FileOpTestHooks hooks);

}  // namespace quill::platform
