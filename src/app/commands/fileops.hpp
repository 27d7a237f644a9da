#pragma once
// The state of the file operations that the item commands, the Files
// workspace and the transfer upkeep share: the one running local operation
// and the copies and moves waiting for it, the name-clash question of the
// running copy or move, the pending Delete or Empty Folder confirmation,
// the undo and redo lists with the steps a running job files, and the
// status notice. Plain data and the texts the dialogs show; the jobs are
// in fileop_jobs.hpp, the dialogs in fileop_windows.hpp.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/channel.hpp"
#include "fsys/transfer.hpp"
#include "fsys/tree_update.hpp"

namespace quill {

// One item command of Storage Analysis, a one-byte code (255: none).
enum class ItemCommand : std::uint8_t {
    TerminalCommandPrompt = 1,
    TerminalPowerShell = 2,
    ToggleFolder = 3,
    Open = 4,
    CopyPath = 5,
    ShowInExplorer = 6,
    Refresh = 8,
    Properties = 9,
    Sha256 = 10,
    ExcludeFromScan = 11,
    DeletePermanently = 12,
    DeleteToRecycleBin = 13,
    RemoveEmptyFolders = 14,
    EmptyFolder = 15,
    MoveTo = 16,
    Rename = 17,
    Copy = 18,
    Cut = 19,
    PasteIntoFolder = 20,
    NewFolder = 21,
    OpenInNewTab = 22,
};

// One change that Undo can take back, with its description.
struct UndoRecord {
    std::string description;
    std::vector<UndoStep> steps;
};

// The undo steps a running job files, shared with it behind a lock.
struct OpSteps {
    std::mutex lock;
    std::vector<UndoStep> steps;
    // Appends under the lock.
    void append(std::vector<UndoStep> more);
    // Replaces the contents under the lock.
    void replace(std::vector<UndoStep> all);
    // Takes the contents out, leaving the list empty.
    std::vector<UndoStep> take();
};

// A name-clash answer: the choice and whether it stands for the other
// clashes of the same kind in this job.
struct ClashAnswer {
    ClashChoice choice = ClashChoice::Stop;
    bool same_for_others = false;
    bool operator==(const ClashAnswer&) const = default;
};

// A question from a worker: the clash and the one-answer reply channel.
struct ClashQuestion {
    ClashFacts facts;
    Sender<ClashAnswer> reply;
};

// A transfer job's question channel with the question received from it
// that still waits for its answer.
struct QuestionSlot {
    Receiver<ClashQuestion> questions;
    std::optional<ClashQuestion> waiting;
    bool same_for_others = false;  // the question window's tick
};

// On the worker's side: waits for the reply; a reply end that was dropped
// without an answer means Stop.
ClashAnswer wait_for_answer(Receiver<ClashAnswer>& reply,
                            std::chrono::milliseconds poll = std::chrono::milliseconds(20));

// The one message a local file job sends when it ends.
struct FileOpReport {
    std::vector<TreeUpdate> tree_updates;
    std::vector<std::string> changed_items;
    std::optional<std::string> error;
    std::optional<std::string> status;
    // An Undo or Redo: the steps it couldn't take back, which stay on
    // the list they came from.
    std::vector<UndoStep> refused;
};

// The running local file operation. Copies and moves have a control block
// (progress, Pause, Stop); the other jobs don't.
struct RunningFileOp {
    Receiver<FileOpReport> report;
    std::string title;
    std::shared_ptr<TransferControl> control;
};

// A copy or move waiting for the running operation to end.
struct QueuedCopyMove {
    std::vector<std::string> items;
    std::string target;
    bool copy = true;
};

// The clash question of the running local copy or move.
struct ClashState {
    Receiver<ClashQuestion> questions;
    std::optional<ClashQuestion> current;
    bool same_for_others = false;
    bool copying = true;
};

// A Delete or Empty Folder waiting for its confirmation.
struct DeleteRequest {
    std::vector<std::string> items;
    std::uint64_t total_bytes = 0;
    std::uint64_t file_count = 0;
    bool folder = false;       // a single item that is a folder
    bool size_known = true;
    ItemCommand command = ItemCommand::DeleteToRecycleBin;
    // A folder whose files a filter partly hides: how many of the files
    // counted above match it (the figures are always what goes).
    std::optional<std::uint64_t> filter_matches;
};

// What the New command asks for.
struct NewItemKind {
    enum class Kind : std::uint8_t { Folder, BuiltIn, Template, OpenTemplatesFolder };
    Kind kind = Kind::Folder;
    std::string label;      // BuiltIn: the menu's label
    std::string file_name;  // BuiltIn: the file's name; Template: the name the copy gets
    std::string contents;   // BuiltIn: the file's contents
    bool executable = false;  // BuiltIn: made runnable (a script)
    std::string template_path;
};

// The status line's message. Undo is offered with the message of the change
// it takes back, never with a later one.
struct StatusMessage {
    std::string text;
    bool error = false;
    bool offers_undo = false;
};

inline constexpr std::size_t kUndoLimit = 30;

// The rename box while it is open.
struct RenameState {
    std::string target;               // the item to rename (its bytes as given)
    std::string text;                 // the edited name
    std::optional<std::string> error;
    bool fresh = true;                // just opened: the window selects the name
    bool refocus = false;             // refused: the box takes the keyboard back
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
        return confirm_open || delete_request || rename_open || rename || batch_rename_open || clash_question_waiting ||
               (clash_question && clash_question->waiting) || (clash && clash->current);
    }
    // The name-clash question window's slot, on loan from a transfer job.
    std::optional<QuestionSlot> clash_question;

    // The one local file operation that runs, the copies and moves that
    // wait for it, and the question of the running copy or move.
    std::optional<RunningFileOp> running;
    std::deque<QueuedCopyMove> copy_move_queue;
    std::optional<ClashState> clash;
    std::shared_ptr<OpSteps> op_steps;
    bool rename_after = false;  // open the made item for renaming once it is there
    std::optional<DeleteRequest> delete_request;

    std::deque<UndoRecord> undo_list;  // newest last, at most kUndoLimit
    std::vector<UndoRecord> redo_list;
    // Present while an Undo (true) or a Redo (false) runs, with the
    // description of the record being taken back.
    std::optional<std::pair<bool, std::string>> pending_undo_redo;
    std::optional<StatusMessage> status;
    std::optional<RenameState> rename;
    // Changed items handed to the scan browser, which takes them next frame.
    std::vector<std::string> select_after;
    // Failures of items handed to the desktop (open, show, terminal), from
    // the worker that hands them over.
    std::optional<Receiver<std::string>> desktop_errors;

    bool busy() const { return running.has_value(); }
    // Files the steps of a finished change: the redo list empties and the
    // oldest record goes when the list is full. No steps, no record.
    void record_change(std::vector<UndoStep> steps);
    // Files the inverse steps of a finished Undo or Redo with the pending
    // description on the other list, and the steps it couldn't take back
    // on the list they came from; no steps, no record.
    void finish_undo_redo(std::vector<UndoStep> steps, std::vector<UndoStep> refused = {});
};

// --- texts -----------------------------------------------------------------

// "1 file", else "{} files" grouped by thousands.
std::string file_count_text(std::uint64_t count);

// The words of the Delete and Empty Folder confirmation.
struct DeleteDialogTexts {
    std::string heading;
    std::string button;
    std::string message;
    bool warning = false;     // the message in the warning colour
    std::vector<std::string> lines;  // the first 8 paths, then "and {} more"
    std::string size_line;    // empty when the size isn't known
};
DeleteDialogTexts delete_dialog_texts(const DeleteRequest& request);
// The running operation's title for a confirmed request.
std::string delete_title(const DeleteRequest& request);

// The notice of a copy or move queued behind `ahead` waiting ones.
std::string queued_notice(std::size_t ahead);

// "Copying a.txt to Backup", "Moving 3 items to /".
// One line of the waiting copies' menu: "1. Move Shots to /mnt/archive".
std::string waiting_entry_label(std::size_t n, const std::vector<std::string>& items, const std::string& target,
                                bool copy);
std::string copy_move_title(const std::vector<std::string>& items, const std::string& target, bool copy);

// The progress bar of a copy or move: its fraction and its text.
struct ProgressLook {
    float fraction = 0;
    std::string text;
};
ProgressLook progress_look(const TransferControl& control);

// The summary of a finished copy or move ("Copied to {}", "; 1 item
// skipped", the outcome's notes, "Stopped", …); empty when nothing is
// worth saying.
std::string copy_move_summary(const TransferOutcome& outcome, const std::string& target, bool copy);

// The label of a template in the New menu: its file name, or "New file".
std::string new_item_label(const std::string& template_path);

}  // namespace quill
