/*
 * Runs a folder sync plan in one of two ways, chosen by start_sync. With a server on either side
 * the plan becomes a background job of the transfer queue; with two local folders it goes through
 * start_local_job to sync_job, unless another operation is running. sync_job does the work,
 * rescans what changed and sends one report back.
 */
#include "app/commands/sync_start.hpp"

#include "app/commands/commands_env.hpp"
#include "app/commands/fileop_start.hpp"
#include "fsys/compare_sync.hpp"
#include "fsys/tree_update.hpp"

namespace quill {

void sync_job(std::string left, std::string right, std::vector<SyncItem> plan, std::shared_ptr<TransferControl> control,
              std::shared_ptr<OpSteps> op_steps, JobContext context) {
    FileOpReport report;
    std::vector<std::string> touched;
    try {
        TransferOutcome outcome = run_sync(left, right, plan, false, *control);
        op_steps->replace(outcome.undo);
        bool is_error = false;
        std::string text = sync_report_text(outcome, is_error);
        if (is_error) report.error = std::move(text);
        else report.status = std::move(text);
        // Moved out last, because sync_report_text still reads the outcome. If something throws
        // before this, the list stays empty and the rescan gets no paths.
        touched = std::move(outcome.changed);
    } catch (...) {
        report.error = std::string(kEndedUnexpectedly);
    }
    // The rescan has its own try so that a failure here costs only the tree updates; the report
    // with its error or status is still sent.
    try {
        report.tree_updates = rescan_paths(touched, context.root, context.options);
    } catch (...) {
    }
    context.report.send(std::move(report));
}

void start_sync(CommandsEnv& app, std::string left, std::string right, std::vector<SyncItem> plan) {
    if (is_server_path(left) || is_server_path(right)) {
        // A sync with a server side is a background job; the panel opens.
        TransferQueue& queue = app.transfers;
        if (!queue.prefs) queue.prefs = app.files_prefs.remote_desk.transfers;
        const std::uint64_t id = queue.add({std::move(left)}, std::move(right), true, false);
        // Must be set before start_waiting: launch_transfer_worker takes a job for a sync only
        // when it has a plan, and would otherwise run this one as a plain copy.
        queue.find(id)->sync_plan = std::make_shared<const std::vector<SyncItem>>(std::move(plan));
        queue.start_waiting(std::chrono::steady_clock::now());
        queue.open = true;
        app.ops.status = StatusMessage{"Sync started. It runs in the background, in the Transfers panel.", false};
        return;
    }
    if (app.ops.running) {
        app.ops.status = StatusMessage{std::string(kAnotherOpRunning), true};
        return;
    }
    auto control = std::make_shared<TransferControl>();
    start_local_job(app, sync_title(plan),
                    [left = std::move(left), right = std::move(right), plan = std::move(plan), control](
                        std::shared_ptr<OpSteps> steps, JobContext context) mutable {
                        sync_job(std::move(left), std::move(right), std::move(plan), control, std::move(steps),
                                 std::move(context));
                    });
    // The progress panel reads the sync's control block (Pause, Stop, bytes).
    if (app.ops.running) app.ops.running->control = control;
}

}  // namespace quill
