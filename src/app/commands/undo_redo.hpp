#pragma once
// Undo and Redo of the recorded changes: the newest record of one list is
// taken back on a worker in the local file-operation slot, and the steps
// that take that back are filed on the other list when its report comes.
#include <memory>
#include <string>

#include "app/commands/batch_rename.hpp"
#include "app/commands/fileop_jobs.hpp"
#include "app/commands/fileops.hpp"

namespace quill {

struct CommandsEnv;

// Starts an Undo (false) or a Redo (true); says through the status notice
// why nothing started.
void start_undo_redo(CommandsEnv& app, bool redo);

// Reverses the record's steps, files their inverse in `op_steps` and sends
// one report ("Undid Rename." or the failures). A batch rename's record is
// reversed as a batch rename of its own, journalled as `run` says.
void undo_redo_job(UndoRecord record, bool redo, BatchRenameRun run, std::shared_ptr<OpSteps> op_steps,
                   JobContext context);

}  // namespace quill
