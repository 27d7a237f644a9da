#include "app/commands/undo_redo.hpp"

#include <fmt/format.h>

#include "app/commands/commands_env.hpp"
#include "app/commands/fileop_start.hpp"
#include "fsys/undo.hpp"

namespace quill {

void undo_redo_job(UndoRecord record, bool redo, BatchRenameRun run, std::shared_ptr<OpSteps> op_steps,
                   JobContext context) {
    // A batch rename goes back through its temporary names with a journal,
    // so that a kill midway leaves nothing hidden.
    const auto batch = batch_rename_reversal(record.steps);
    UndoResult result = batch ? batch_rename_reverse(*batch, redo ? BatchKind::Redo : BatchKind::Undo, run)
                              : undo_operation(record.steps);
    // Refused steps, or nothing reversed at all, make it a failure; a
    // reversal that went through with something to say (a batch rename's
    // item that kept its name) says it was done, and what.
    const bool refused = !result.refused.empty() || (!result.messages.empty() && result.redo.empty());
    op_steps->replace(std::move(result.redo));
    FileOpReport report;
    if (refused)
        report.error = fmt::format("Couldn't {} {}: {}", redo ? "redo" : "undo", record.description,
                                   fmt::join(result.messages, " "));
    else if (!result.messages.empty())
        report.error = fmt::format("{} {}: {}", redo ? "Redid" : "Undid", record.description,
                                   fmt::join(result.messages, " "));
    else
        report.status = fmt::format("{} {}.", redo ? "Redid" : "Undid", record.description);
    report.refused = std::move(result.refused);
    report.tree_updates = rescan_paths(result.changed, context.root, context.options);
    context.report.send(std::move(report));
}

void start_undo_redo(CommandsEnv& app, bool redo) {
    Ops& ops = app.ops;
    if (ops.busy()) {
        ops.status = StatusMessage{std::string(kAnotherOperationRuns), true};
        return;
    }
    const bool empty = redo ? ops.redo_list.empty() : ops.undo_list.empty();
    if (empty) {
        ops.status = StatusMessage{redo ? "There's nothing to redo." : "There's nothing to undo.", false};
        return;
    }
    UndoRecord record;
    if (redo) {
        record = std::move(ops.redo_list.back());
        ops.redo_list.pop_back();
    } else {
        record = std::move(ops.undo_list.back());
        ops.undo_list.pop_back();
    }
    std::string description = record.description;
    std::string title = fmt::format("{}ing {}", redo ? "Redo" : "Undo", description);
    start_local_job(app, std::move(title),
                    [record = std::move(record), redo, run = batch_rename_run(app.item_commands)](
                        std::shared_ptr<OpSteps> steps, JobContext c) mutable {
                        undo_redo_job(std::move(record), redo, std::move(run), std::move(steps), std::move(c));
                    });
    if (ops.running) ops.pending_undo_redo = std::pair{!redo, std::move(description)};
}

}  // namespace quill
