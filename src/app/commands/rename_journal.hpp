#pragma once
// The journal of a batch rename, or of its Undo or Redo: its plan (for each
// item its folder, the name it has, its temporary name and the name it
// gets) written to a file in the data folder, flushed, before the first
// rename, and removed when the batch ends. A batch cut short (the program
// killed, the machine stopped) leaves its journal behind, and the next
// start gives every item still under its temporary name a visible name
// again: a batch rename is taken back, an Undo or Redo is finished.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/commands/fileops.hpp"
#include "base/error.hpp"
#include "platform/replace_file.hpp"

namespace quill {

// An item's temporary name while the batch of process `pid` runs:
// ".vornik-rename-{pid}-{index}" in the item's own folder.
inline constexpr std::string_view kBatchTemporaryStart = ".vornik-rename-";
std::string batch_temporary_name(long pid, std::size_t index);

struct JournalEntry {
    std::string folder;  // the item's folder
    std::string old_name, temp_name, new_name;
    bool operator==(const JournalEntry&) const = default;
};

// What the batch does: a batch rename, or the Undo or Redo of one (whose
// entries' old names are the names the items have before it).
enum class BatchKind : std::uint8_t { Rename, Undo, Redo };

struct RenameJournal {
    long pid = 0;  // whose temporary names the entries use
    std::vector<JournalEntry> entries;
    BatchKind kind = BatchKind::Rename;
    bool operator==(const RenameJournal&) const = default;
};

// The journal as text: a first line, "pid {}", for an Undo or Redo "kind
// undo" or "kind redo", a line per entry with its four fields "%XX"-escaped (any byte of a name comes back as it was, and a
// field never holds a space or a line break), and "end {number of entries}".
std::string journal_text(const RenameJournal& journal);

// The text read back, or why it can't be trusted: not a journal, a line
// that isn't four escaped fields, a folder that isn't a plain full path
// ("/a/b", no "." or ".." in it), a kind it doesn't know, a name that is empty, "." or ".." or holds
// "/", a temporary name that isn't the batch's own for that line, an item
// listed twice, or an end that is missing or doesn't match.
Result<RenameJournal> parse_journal(std::string_view text);

// Writes the journal into `folder` (made when missing) under a name of its
// own ("rename-{pid}-{n}.journal", never replacing another journal) and
// holds it until the batch is done with it.
Result<platform::HeldFile> write_rename_journal(const std::string& folder, const RenameJournal& journal);

// Gives the item `from` of `folder` the first name after `name` that nothing
// there has ("{stem} 2{ext}", …), never replacing anything; the name given.
Result<std::string> give_free_name(const std::string& folder, const std::string& from, const std::string& name);

// What the start-up found of batch renames cut short.
struct RenameRecovery {
    // Batch renames, taken back.
    std::size_t old_names = 0;  // items that got their old names back
    std::size_t new_names = 0;  // items that got their new names, their old ones being taken
    // Undos and Redos of batch renames, finished: the items that got the
    // names the Undo (their old ones) or the Redo (their new ones) was giving
    // them, and those that kept the names they had, the others being taken.
    std::size_t undone = 0, undo_kept = 0, redone = 0, redo_kept = 0;
    std::vector<std::pair<std::string, std::string>> elsewhere;  // path, name given: both names taken
    std::vector<std::string> left;     // a sentence for each item still under a temporary name
    std::vector<std::string> refused;  // a sentence for each journal that couldn't be trusted

    // What the status line says; none when nothing was found to do.
    std::optional<StatusMessage> status() const;
};

// Takes back every batch rename whose journal in `folder` its writer let go
// of (a journal still held belongs to a batch that runs): each item still
// under its temporary name gets its old name, else (the old one being taken
// meanwhile) its new name, else a free name after its old one; a name that
// exists is never replaced. An Undo or Redo is finished the same way, each
// item given the name it was to get first. The journal then goes, unless an item could not
// be renamed (it is tried again at the next start). A journal that can't be
// trusted renames nothing and is kept aside as "{name}.unreadable".
RenameRecovery recover_batch_renames(const std::string& folder);

}  // namespace quill
