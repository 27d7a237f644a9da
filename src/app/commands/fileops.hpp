#pragma once
// The windows of the item commands (delete and Empty Folder confirmations,
// the rename box, batch rename, name-clash questions) and the state of the
// file operations they share: the undo and redo lists, the status message
// and the name-clash question on loan from a transfer job. Today none of
// the windows opens; the flags say which would be asking, so that the
// workspace keys wait while one does.
//
// Stand-ins until the safe file operations land: `TransferControl`,
// `UndoRecord`/`UndoEntry` with `job_title`, and the clash question types
// carry only what the transfer upkeep reads and writes.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "base/channel.hpp"

namespace quill {

// Shared by a transfer's worker and the interface.
struct TransferControl {
    std::atomic<std::uint64_t> bytes_done{0};
    std::atomic<bool> paused{false};
    std::atomic<bool> stopped{false};
};

// One recorded change that Undo can take back.
struct UndoRecord {
    enum class Kind : std::uint8_t { Moved, Created, Recycled };
    Kind kind = Kind::Moved;
    std::string old_path;  // Moved: where the item was
    std::string new_path;  // Moved: where it went; Created, Recycled: the item
    bool operator==(const UndoRecord&) const = default;
};

struct UndoEntry {
    std::string title;
    std::vector<UndoRecord> records;
};

// The title of the Undo entry of these changes ("Rename", "Move of 3 items",
// "New Item", "Copy of 2 items", "Delete of 1 item", "Last Change").
std::string job_title(const std::vector<UndoRecord>& records);

// The answers to a name-clash question; a question whose reply end is gone
// counts as Stop, never as Replace.
enum class ClashAnswer : std::uint8_t { Replace, Skip, KeepBoth, Stop };

struct ClashQuestion {
    std::string text;
    Sender<ClashAnswer> reply;
};

// A job's question channel with the question received from it that still
// waits for its answer.
struct QuestionSlot {
    Receiver<ClashQuestion> questions;
    std::optional<ClashQuestion> waiting;
};

// On the worker's side: waits for the reply; a reply end that was dropped
// without an answer means Stop.
ClashAnswer wait_for_answer(Receiver<ClashAnswer>& reply,
                            std::chrono::milliseconds poll = std::chrono::milliseconds(20));

struct StatusMessage {
    std::string text;
    bool error = false;
};

inline constexpr std::size_t kUndoLimit = 30;

// The rename box while it is open.
struct RenameState {
    std::string target;               // the item to rename (its bytes as given)
    std::string text;                 // the edited name
    std::optional<std::string> error;
    bool fresh = true;                // just opened: the window selects the name
};
// The box for renaming the item: its name with the extension (empty for a
// root), shown as text.
RenameState rename_state_for(std::string path);

struct Ops {
    bool confirm_open = false;        // a Delete or Empty Folder confirmation
    bool rename_open = false;         // the rename box
    bool batch_rename_open = false;   // the batch rename window
    bool clash_question_waiting = false;
    bool blocks_workspace_keys() const {
        return confirm_open || rename_open || rename || batch_rename_open || clash_question_waiting ||
               (clash_question && clash_question->waiting);
    }
    // The name-clash question window's slot, on loan from a transfer job.
    std::optional<QuestionSlot> clash_question;
    std::deque<UndoEntry> undo;  // newest last, at most kUndoLimit
    std::vector<UndoEntry> redo;
    bool offer_undo = false;     // the status bar offers Undo
    std::optional<StatusMessage> status;
    std::optional<RenameState> rename;
    // Records a change: the redo list empties and the oldest entry goes
    // when the list is full.
    void push_undo(UndoEntry entry);
};

}  // namespace quill
