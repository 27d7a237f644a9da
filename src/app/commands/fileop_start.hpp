#pragma once
// Starting the local file operations and collecting them: one runs at a
// time on a worker thread, later copies and moves wait in a queue, and
// each frame the upkeep collects a finished job's report (status notice,
// undo record, the analysis brought up to date, the tabs read again),
// starts the next waiting copy or move and answers name-clash questions.
// The item commands, the Files workspace and the scan browser call these.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/commands/fileop_jobs.hpp"
#include "app/commands/fileops.hpp"

namespace quill {

struct CommandsEnv;
namespace gui {
struct Frame;
}

// Starts a job without a control block in the running slot, with a fresh
// list for its undo steps and the scan options and folder of the moment.
void start_local_job(CommandsEnv& app, std::string title, std::function<void(std::shared_ptr<OpSteps>, JobContext)> job);

// The one start of every copy and move (pastes, drops, Move To, Copy To):
// refuses a folder put inside itself ("Can't put a folder inside itself.",
// also through a link), leaves out of a move what already lies in the
// target, copies what lies in an archive, and runs the rest. With a server
// on either side it is one background job of the transfer queue, with a
// notice that points at the Transfers chip; else a local job, or queued
// behind the running operation with the queued notice.
void start_copy_move(CommandsEnv& app, std::vector<std::string> items, std::string target, bool copy);

// Makes "New folder" (or the first free name after it) in the folder.
void start_new_folder(CommandsEnv& app, std::string folder);
// The New command: a folder, a built-in file, a copy of a template.
void start_new_item(CommandsEnv& app, const NewItemKind& kind, std::string folder);

// Asks for the confirmation of a Delete or Empty Folder (replacing one
// that is open); nothing is deleted until it is confirmed.
void request_delete(CommandsEnv& app, DeleteRequest request);
// The confirmed request becomes the running operation; while another one
// runs it is refused with "Another file operation is still running.".
void confirm_delete(CommandsEnv& app);

// Hands items to the desktop on a worker (xdg-open may take a moment):
// each is opened with its usual application, or shown in the file manager,
// or a terminal opens in its folder. A failure comes back as an error in
// the status notice.
enum class DesktopAction : std::uint8_t { Open, Show, Terminal, SshTerminal };
void hand_to_desktop(CommandsEnv& app, std::vector<std::string> items, DesktopAction action);

// Once per frame: collects the running job's report and starts the next
// waiting copy or move.
void file_ops_upkeep(CommandsEnv& app, gui::Frame& frame);

// Once per frame after the workspace is drawn: the file-operation upkeep,
// the name-clash question, the Delete / Empty Folder confirmation.
void menu_windows(CommandsEnv& app, gui::Frame& frame);

inline constexpr std::string_view kAnotherOperationRuns = "Another file operation is still running.";
inline constexpr std::string_view kInsideItself = "Can't put a folder inside itself.";

}  // namespace quill
