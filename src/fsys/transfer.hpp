#pragma once
// The engine of copies and moves run as jobs: a list of items, a target
// folder and a copy-or-move flag give a TransferOutcome that says what was
// done, what changed on disk, how to take it back and what went wrong.
// Name clashes are decided by a callback, pause and stop come through the
// job's TransferControl, and every change is recorded as an UndoEntry.
//
// Items may be local, inside an archive (read-only sources) or on a
// server, on either side; as soon as one side is a server the bytes go
// through the part-file transfers.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "fsys/location.hpp"
#include "fsys/remote/mod/address.hpp"  // is_server_path
#include "platform/file_ops.hpp"
#include "platform/trash.hpp"
#include "fsys/remote/transfer_control.hpp"

namespace quill {

// The answer to a name clash.
enum class ClashChoice : std::uint8_t { Replace = 0, KeepBoth = 1, Skip = 2, Merge = 3, Stop = 4 };

// The real path of a local item (links resolved), if it can be found.
std::optional<std::string> real_path(const std::string& path);

// The item's own facts (a link is not followed, and never counts as a
// folder), on a server through its server; an error when nothing is there
// and for an item inside an archive. The text form reads the path first.
Result<ItemFacts> item_facts(const ItemLocation& item);
Result<ItemFacts> item_facts(const std::string& path);

// The facts of a clash handed to the clash callback: the incoming item, the
// item already at its destination, and their facts.
struct ClashFacts {
    std::string source;
    std::string destination;
    std::uint64_t source_size = 0;
    std::uint64_t destination_size = 0;
    std::optional<std::int64_t> source_modified;
    std::optional<std::int64_t> destination_modified;
    bool source_is_dir = false;
    bool destination_is_dir = false;
    // Both are folders: the folder kind of question; every other pairing is
    // the file kind.
    bool folder_kind() const { return source_is_dir && destination_is_dir; }
};
using ClashCallback = std::function<ClashChoice(const ClashFacts&)>;

// One recorded change that can be taken back.
struct UndoEntry {
    enum class Kind : std::uint8_t { Made, Moved, Recycled, RemovedEmptyFolder, DeletedOnServer };
    Kind kind = Kind::Made;
    std::string path;  // the item; for Moved, where it was
    std::string to;    // Moved: where it went
    std::optional<platform::BinEntry> bin;  // Recycled: where it lies in the Trash, when known
    // Made on a server: the item's size and time just after it was made,
    // so that undo leaves alone what has changed since.
    struct Stamp {
        std::uint64_t size = 0;
        std::int64_t modified = 0;
        bool operator==(const Stamp&) const = default;
    };
    std::optional<Stamp> stamp;
    // Made here by a copy: what it was just after it was made, so that undo
    // leaves alone what has been rewritten or replaced since.
    std::optional<platform::ItemStamp> made_here;

    static UndoEntry made(std::string path) { return {Kind::Made, std::move(path), {}, {}}; }
    static UndoEntry made_on_server(std::string path, Stamp stamp) {
        return {Kind::Made, std::move(path), {}, {}, stamp};
    }
    static UndoEntry made_locally(std::string path, platform::ItemStamp stamp) {
        return {Kind::Made, std::move(path), {}, {}, {}, stamp};
    }
    static UndoEntry deleted_on_server(std::string path) { return {Kind::DeletedOnServer, std::move(path), {}, {}}; }
    static UndoEntry moved(std::string from, std::string to) { return {Kind::Moved, std::move(from), std::move(to), {}}; }
    static UndoEntry recycled(std::string path, std::optional<platform::BinEntry> bin) {
        return {Kind::Recycled, std::move(path), {}, std::move(bin)};
    }
    static UndoEntry removed_empty_folder(std::string path) { return {Kind::RemovedEmptyFolder, std::move(path), {}, {}}; }
    bool operator==(const UndoEntry&) const = default;
};
// The name the application's undo list gives one recorded change.
using UndoStep = UndoEntry;

// "Rename", "Move of {}", "New Item", "Copy of {}", "Delete of {}" or
// "Last Change", the count reading "1 item" or "{} items".
std::string job_title(const std::vector<UndoEntry>& entries);

// What a job left out, for its status line: "1 {one} was not {done}" or
// "{} {many} were not {done}" ("3 special files were not copied").
std::string left_out_text(std::uint64_t count, std::string_view one, std::string_view many, std::string_view done);

// What a job did.
struct TransferOutcome {
    std::vector<std::string> done;     // the new path of each given item that arrived
    std::vector<std::string> changed;  // every path where an item appeared or went
    std::vector<UndoEntry> undo;       // in the order the changes were made
    std::vector<std::string> errors;   // one sentence per failed item
    std::vector<std::string> notes;    // for the status line: items that needed nothing done
    std::uint64_t skipped = 0;
    bool stopped = false;
};

// Copies or moves each item into `target`, asking `ask` about every name
// already taken there. Failed items are reported and the next one follows;
// only a stop ends the job early. The text form reads each path once and
// hands the locations on.
TransferOutcome run_transfer(const std::vector<ItemLocation>& items, const ItemLocation& target, bool copy,
                             const ClashCallback& ask, TransferControl& control);
TransferOutcome run_transfer(const std::vector<std::string>& items, const std::string& target, bool copy,
                             const ClashCallback& ask, TransferControl& control);

// A copy or move as it was asked for, each path read once, with the rules
// every copy and move follows applied: a copy when any item lies inside an
// archive (archives are only read), and for a move without the items that
// already lie directly in the target. Either side on a server sends it to
// the background transfers; else it runs as a local job.
struct CopyMoveRequest {
    std::vector<ItemLocation> items;
    ItemLocation target;
    bool copy = true;

    bool involves_server() const;
    std::vector<std::string> item_texts() const;
};
CopyMoveRequest copy_move_request(const std::vector<std::string>& items, const std::string& target, bool copy);

// One item of a transfer; the path it now has, or nothing. Nothing goes
// into an archive, and no folder into itself.
std::optional<std::string> transfer_item(const ItemLocation& source, const ItemLocation& target, bool copy,
                                         const ClashCallback& ask, TransferOutcome& outcome, TransferControl& control);

// Moves one item without replacing anything ("There's already something
// at {}."); a stop gives the stop error, any other failure the sentence to
// report.
Result<void> move_item(const ItemLocation& source, const ItemLocation& destination, TransferControl& control);
Result<void> move_item(const std::string& source, const std::string& destination, TransferControl& control);

// Copies one item (a file or a folder with everything in it) to a
// destination that doesn't exist: between local folders, out of an
// archive, or to, from or between servers through part files. On failure
// (a stop included) the folder it made is removed again, and nothing else:
// a file never took its name, and the part file of one sent to or fetched
// from a server stays for the next copy to continue.
Result<void> copy_local_tree(const ItemLocation& source, const ItemLocation& destination, TransferControl& control);

// The bytes of an item and everything below it (links not followed, what
// can't be read counts 0); ends early once stopped.
std::uint64_t item_size(const ItemLocation& item, TransferControl& control);

// parent_folder and paths_equal, which tell a server path from a local one,
// live in fsys/remote/mod/address.hpp; a name for the screen is
// display(name(path)) from base/path.

}  // namespace quill
