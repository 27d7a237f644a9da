#pragma once
// The modal "batch-rename" window over a BatchRename: its options, the
// preview of old and new names, the summary line, Rename and Cancel; and
// the frame's hand-over of a confirmed plan to the batch rename job.
#include <string>

#include "app/commands/batch_rename.hpp"

namespace quill {

struct CommandsEnv;
namespace gui {
struct Frame;
}

// Opens the window over the items, replacing one that is open.
void open_batch_rename(CommandsEnv& app, BatchRename state);

// "0 of 5 will change." or "1 name can't be used: {}."; empty for a
// pattern error. `error` tells whether it is drawn in the error colour.
std::string batch_summary_text(const BatchPlan& plan, std::size_t items, bool& error);

// Draws the body; sets `rename` or `cancel` for this frame's buttons and
// keys. Rename is offered only when the plan can be applied and nothing
// else runs.
void batch_rename_window(BatchRename& state, const BatchPlan& plan, bool busy, bool enter, bool escape, bool& rename,
                         bool& cancel);

// Once a frame: the window while a batch rename is open, and the job when
// Rename is confirmed.
void batch_rename_upkeep(CommandsEnv& app, gui::Frame& frame);

}  // namespace quill
