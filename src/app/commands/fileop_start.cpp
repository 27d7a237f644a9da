/*
 * Starts the file operations from the interface and collects what they did. A local job gets a
 * thread, a report channel and a shared OpSteps, and occupies ops.running until its report
 * arrives. Meanwhile another local copy or move waits in a queue, and other local operations are
 * refused with a notice. Copies and moves that involve a server go to the transfer queue instead.
 * menu_windows has to be called each frame: it collects reports, starts the next waiting copy, and
 * draws the clash and delete questions.
 */
#include "app/commands/fileop_start.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/commands/commands_env.hpp"
#include "app/commands/fileop_jobs.hpp"
#include "app/commands/fileop_windows.hpp"
#include "app/shell/scan_options.hpp"
#include "base/thread.hpp"
#include "fsys/location.hpp"
#include "fsys/outside.hpp"
#include "gui/frame.hpp"
#include "gui/input.hpp"
#include "platform/file_ops.hpp"
#include "platform/open.hpp"

namespace quill {
namespace {

using namespace std::chrono_literals;

void notice(CommandsEnv& app, std::string text, bool error) { app.ops.status = StatusMessage{std::move(text), error}; }

// The scan options in force and the scanned folder, for a job to read the
// paths it changed again.
JobContext job_context(CommandsEnv& app, Sender<FileOpReport> report) {
    // Gathered when the job starts and handed over, so the worker need not reach into the
    // interface's state for them.
    AnalysisFacts facts = app.services.facts();
    JobContext c;
    c.options = std::move(facts.options);
    c.root = std::move(facts.root);
    c.report = std::move(report);
    return c;
}

// Starts a job's thread and fills the running slot; a thread that can't
// be started leaves the slot empty and says so.
void launch(CommandsEnv& app, std::string title, std::shared_ptr<TransferControl> control, Receiver<FileOpReport> report,
            std::function<void()> body) {
    try {
        spawn_detached("vornik-fileop", std::move(body));
    } catch (const std::exception& e) {
        notice(app, fmt::format("Couldn't start the operation: {}", e.what()), true);
        // run_local_copy_move opens the clash state before launching, so it has to be taken back
        // when no worker will ever ask.
        app.ops.clash.reset();
        return;
    }
    // The message of an earlier operation is cleared when a new one starts; start_waiting puts it
    // back where it should stay.
    app.ops.status.reset();
    app.ops.running = RunningFileOp{std::move(report), std::move(title), std::move(control)};
}

void start_new(CommandsEnv& app, std::string title, std::function<void(std::shared_ptr<OpSteps>, JobContext)> job) {
    start_local_job(app, std::move(title), std::move(job));
    // Set only when the launch succeeded. Otherwise the flag would linger and open the rename box
    // after some later, unrelated job.
    if (app.ops.running) app.ops.rename_after = true;
}

// Files what a finished (or vanished) job did; true when it recorded a
// change that Undo can take back.
bool file_steps(CommandsEnv& app, std::vector<UndoStep> steps, std::vector<UndoStep> refused) {
    // Marks are kept by path, so those on moved items are carried to the new paths.
    if (!app.marks.empty())
        for (const UndoStep& s : steps)
            if (s.kind == UndoEntry::Kind::Moved) app.marks.move_paths(s.path, s.to);
    // The steps of a job that was itself an undo or redo complete that action and are not recorded
    // as a new change. This runs with no steps too, so the pending state is settled.
    if (app.ops.pending_undo_redo) {
        app.ops.finish_undo_redo(std::move(steps), std::move(refused));
    } else if (!steps.empty()) {
        app.ops.record_change(std::move(steps));
        return true;
    }
    return false;
}

// Ends the running job: the slot is freed, the steps are filed, the message is chosen and the rest
// of the interface is told. A job that vanished comes through here too, with a report made up for
// it.
void collect(CommandsEnv& app, FileOpReport report) {
    Ops& ops = app.ops;
    ops.running.reset();
    ops.clash.reset();
    // The worker sends its report after its last step, so nothing is still being added when the
    // steps are taken.
    std::vector<UndoStep> steps = ops.op_steps ? ops.op_steps->take() : std::vector<UndoStep>{};
    ops.op_steps.reset();
    // Filed before the message is made, because the message says whether Undo can take the change
    // back.
    const bool undoable = file_steps(app, std::move(steps), std::move(report.refused));
    if (report.error) notice(app, *report.error, true);
    else if (report.status) ops.status = StatusMessage{std::move(*report.status), false, undoable};
    else ops.status.reset();
    // Gets a copy of changed_items, since the list itself is moved into select_after below, and
    // reads rename_after before it is cleared.
    app.services.post(FileOpFinished{std::move(report.tree_updates), report.changed_items, ops.rename_after});
    ops.rename_after = false;
    ops.select_after = std::move(report.changed_items);
}

void start_waiting(CommandsEnv& app) {
    Ops& ops = app.ops;
    // Starts one copy at most, and none while a local job holds the slot.
    if (ops.running || ops.copy_move_queue.empty()) return;
    QueuedCopyMove next = std::move(ops.copy_move_queue.front());
    ops.copy_move_queue.pop_front();
    // launch clears the status, which would wipe the message of the job that has just finished. It
    // is put back when the next job started and said nothing itself.
    auto kept = ops.status;
    start_copy_move(app, std::move(next.items), std::move(next.target), next.copy);
    if (ops.running && !ops.status) ops.status = std::move(kept);
}

// Asks one question in the clash window; once answered, the answer goes
// to the worker, the question is gone and the tick starts clear again.
void ask_in_window(std::optional<ClashQuestion>& current, bool copying, bool& same_for_others, gui::Frame& frame) {
    const bool escape = frame.input->consume(gui::Key::Escape, gui::kNoMods) > 0;
    auto choice = clash_dialog(current->facts, copying, same_for_others, escape, frame.input);
    if (!choice) return;
    // The slot is emptied before the reply is sent, as the worker wakes on the reply and may ask
    // its next question at once.
    ClashQuestion q = std::move(*current);
    current.reset();
    // Stop is never sent as an answer for the others, even with the box ticked.
    q.reply.send(ClashAnswer{*choice, same_for_others && *choice != ClashChoice::Stop});
    same_for_others = false;
}

// The running local copy's question first; else one a transfer job lent.
void clash_upkeep(CommandsEnv& app, gui::Frame& frame) {
    Ops& ops = app.ops;
    if (ops.clash) {
        ClashState& clash = *ops.clash;
        // The next question is fetched only when none is on show, so an unanswered one is never
        // replaced.
        if (!clash.current) clash.current = clash.questions.try_recv();
        if (clash.current) return ask_in_window(clash.current, clash.copying, clash.same_for_others, frame);
    }
    if (ops.clash_question && ops.clash_question->waiting)
        ask_in_window(ops.clash_question->waiting, true, ops.clash_question->same_for_others, frame);
}

}  // namespace

// Callers must have checked that no job is running: this replaces op_steps and, through launch,
// the running slot without looking.
void start_local_job(CommandsEnv& app, std::string title, std::function<void(std::shared_ptr<OpSteps>, JobContext)> job) {
    auto [tx, rx] = make_channel<FileOpReport>();
    auto steps = std::make_shared<OpSteps>();
    // Held on both sides. The job adds to it and collect takes from it, so the steps survive a job
    // that ends without a report.
    app.ops.op_steps = steps;
    JobContext context = job_context(app, std::move(tx));
    // There is no TransferControl here, so such a job gets none of the regular progress repaints
    // in menu_windows.
    launch(app, std::move(title), nullptr, std::move(rx),
           [job = std::move(job), steps, context = std::move(context)]() mutable { job(steps, std::move(context)); });
}

namespace {

// Either side on a server: the transfers run it in the background, as
// many at once as they are set to.
void queue_transfer(CommandsEnv& app, const CopyMoveRequest& request) {
    TransferQueue& queue = app.transfers;
    // The saved preferences are filled in on first use and are not overwritten once the queue has
    // its own.
    if (!queue.prefs) queue.prefs = app.files_prefs.remote_desk.transfers;
    queue.add(request.item_texts(), request.target.text(), request.copy, false);
    queue.start_waiting(std::chrono::steady_clock::now());
    // Counted after the new transfer was added, so 1 means it is the only active one.
    const auto active = std::count_if(queue.jobs.begin(), queue.jobs.end(), [](const TransferJob& j) { return j.active(); });
    notice(app,
           active == 1 ? std::string("Transfer started. It runs in the background; the Transfers chip below shows how "
                                     "it's going.")
                       : fmt::format("Added to the transfers ({} in the queue).", active),
           false);
}

// On this computer: one job at a time with its progress and clash window,
// the next waiting until the running one ends.
void run_local_copy_move(CommandsEnv& app, CopyMoveRequest request) {
    Ops& ops = app.ops;
    if (ops.running) {
        // Taken before this request joins, and the running job isn't counted: with one running and
        // two waiting, it is 2.
        const std::size_t ahead = ops.copy_move_queue.size();
        // Kept as plain text and read again by start_copy_move when its turn comes, so the checks
        // are repeated then.
        ops.copy_move_queue.push_back(QueuedCopyMove{request.item_texts(), request.target.text(), request.copy});
        notice(app, queued_notice(ahead), false);
        return;
    }
    // Made here because the request is moved into the job further down.
    std::string title = copy_move_title(request.item_texts(), request.target.text(), request.copy);
    const std::optional<std::string> focus = app.services.facts().focus;
    // The new items are handed back for selection only when the folder in view is the target.
    const bool shown = focus && same_place_text(*focus, request.target.text());
    auto [qtx, qrx] = make_channel<ClashQuestion>();
    ops.clash = ClashState{std::move(qrx), std::nullopt, false, request.copy};
    auto steps = std::make_shared<OpSteps>();
    ops.op_steps = steps;
    // Shared between the worker and the running slot, so the interface can reach the transfer
    // while it runs.
    auto control = std::make_shared<TransferControl>();
    auto [tx, rx] = make_channel<FileOpReport>();
    CopyMoveJob job{std::move(request), shown, control, steps, std::move(qtx), job_context(app, std::move(tx))};
    launch(app, std::move(title), control, std::move(rx),
           [job = std::move(job)]() mutable { copy_move_job(std::move(job)); });
}

}  // namespace

void start_copy_move(CommandsEnv& app, std::vector<std::string> items, std::string target, bool copy) {
    // Every copy and move starts here, whatever its items and target:
    // each path is read once, the rules are asked once, and the request
    // picks its runner.
    CopyMoveRequest request = copy_move_request(items, target, copy);
    // When no item remains there is nothing to do, and nothing is said.
    if (request.items.empty()) return;
    if (is_inside_itself(request.items, request.target)) {
        notice(app, std::string(kInsideItself), true);
        return;
    }
    if (request.involves_server()) queue_transfer(app, request);
    else run_local_copy_move(app, std::move(request));
}

void start_new_folder(CommandsEnv& app, std::string folder) {
    // Refused, not queued: copies and moves are the ones that wait their turn here.
    if (app.ops.running) {
        notice(app, std::string(kAnotherOperationRuns), true);
        return;
    }
    start_new(app, "Making a new folder", [folder = std::move(folder)](std::shared_ptr<OpSteps> steps, JobContext c) {
        new_folder_job(folder, std::move(steps), std::move(c));
    });
}

void start_new_item(CommandsEnv& app, const NewItemKind& kind, std::string folder) {
    using K = NewItemKind::Kind;
    // Handled ahead of the check for a running job, since start_new_folder makes that check
    // itself.
    if (kind.kind == K::Folder) return start_new_folder(app, std::move(folder));
    if (kind.kind == K::OpenTemplatesFolder) return;  // the templates folder comes with the places
    if (app.ops.running) {
        notice(app, std::string(kAnotherOperationRuns), true);
        return;
    }
    if (kind.kind == K::BuiltIn) {
        start_new(app, fmt::format("Making {}", kind.file_name),
                  [folder = std::move(folder), kind](std::shared_ptr<OpSteps> steps, JobContext c) {
                      new_file_job(folder, kind.file_name, kind.contents, kind.executable, std::move(steps), std::move(c));
                  });
    } else {
        // The title names the template, while the file made takes its name from file_name.
        start_new(app, fmt::format("Making {}", new_item_label(kind.template_path)),
                  [folder = std::move(folder), kind](std::shared_ptr<OpSteps> steps, JobContext c) {
                      new_from_template_job(folder, kind.template_path, kind.file_name, std::move(steps), std::move(c));
                  });
    }
}

// Deletes nothing yet. It stores the question that menu_windows shows, replacing one that was
// open, and confirm_delete acts on the answer.
void request_delete(CommandsEnv& app, DeleteRequest request) {
    // A server has no Trash: its items' question says they go for good.
    if (request.command == ItemCommand::DeleteToRecycleBin &&
        std::any_of(request.items.begin(), request.items.end(), [](const std::string& item) { return is_server_path(item); }))
        request.command = ItemCommand::DeletePermanently;
    app.ops.delete_request = std::move(request);
}

void confirm_delete(CommandsEnv& app) {
    Ops& ops = app.ops;
    if (!ops.delete_request) return;
    // Taken out before the check for a running job, so the question closes in either case.
    DeleteRequest request = std::move(*ops.delete_request);
    ops.delete_request.reset();
    if (ops.running) {
        // Said, not dropped without a word: the user can ask again later.
        notice(app, std::string(kAnotherOperationRuns), true);
        return;
    }
    // Made while the request still has its items; the bodies below move them away.
    std::string title = delete_title(request);
    auto [tx, rx] = make_channel<FileOpReport>();
    JobContext context = job_context(app, std::move(tx));
    std::function<void()> body;
    switch (request.command) {
        case ItemCommand::DeletePermanently:
            body = [items = std::move(request.items), context = std::move(context)]() mutable {
                delete_forever_job(std::move(items), std::move(context));
            };
            break;
        case ItemCommand::EmptyFolder:
            body = [items = std::move(request.items), context = std::move(context)]() mutable {
                empty_folder_job(std::move(items), std::move(context));
            };
            break;
        // Moving to the Trash is the one case with undo steps. The other two create no OpSteps,
        // because what they remove can't be brought back.
        default: {
            auto steps = std::make_shared<OpSteps>();
            ops.op_steps = steps;
            body = [items = std::move(request.items), steps, context = std::move(context)]() mutable {
                recycle_job(std::move(items), steps, std::move(context));
            };
        }
    }
    launch(app, std::move(title), nullptr, std::move(rx), std::move(body));
}

// Runs beside the file operations without taking the running slot. Each call replaces the error
// channel, so messages still to come from an earlier call are no longer shown.
void hand_to_desktop(CommandsEnv& app, std::vector<std::string> items, DesktopAction action) {
    auto [tx, rx] = make_channel<std::string>();
    app.ops.desktop_errors = std::move(rx);
    spawn_detached("vornik-desktop", [items = std::move(items), action, tx = std::move(tx)] {
        // A failed item doesn't stop the rest; each failure sends its own message. The sender goes
        // when the thread's function does, which is how file_ops_upkeep learns that no more will
        // come.
        for (const std::string& item : items) {
            auto done = action == DesktopAction::Open          ? open_outside_item(item)
                        : action == DesktopAction::Show        ? platform::show_in_file_manager(item)
                        : action == DesktopAction::SshTerminal ? open_ssh_terminal(item)
                                                               : platform::open_terminal_here(item);
            if (!done) tx.send(done.error().message);
        }
    });
}

void file_ops_upkeep(CommandsEnv& app, gui::Frame& frame) {
    Ops& ops = app.ops;
    // Each message replaces the one before it, so of several errors arriving together the last
    // stays on show.
    if (ops.desktop_errors) {
        while (auto error = ops.desktop_errors->try_recv()) notice(app, std::move(*error), true);
        if (ops.desktop_errors->disconnected()) ops.desktop_errors.reset();
        else frame.request_repaint_after(100ms);
    }
    if (ops.running) {
        if (auto report = ops.running->report.try_recv()) {
            collect(app, std::move(*report));
        } else if (ops.running->report.disconnected()) {
            // A job that ended without its report: said as an error, and
            // what it did before is still filed for Undo.
            FileOpReport vanished;
            vanished.error = std::string(kEndedUnexpectedly);
            collect(app, std::move(vanished));
        } else {
            frame.request_repaint_after(100ms);
        }
    }
    // Called after the report was collected, so the next waiting copy can start in the same frame
    // in which the last one ended.
    start_waiting(app);
}

void menu_windows(CommandsEnv& app, gui::Frame& frame) {
    // Runs first because it can end a job and drop its clash state, so the windows drawn below
    // don't show a question of a job that is over.
    file_ops_upkeep(app, frame);
    clash_upkeep(app, frame);
    if (app.ops.delete_request) {
        // A clash question drawn just above has already consumed Escape, so one press doesn't
        // answer both windows.
        const bool escape = frame.input->consume(gui::Key::Escape, gui::kNoMods) > 0;
        switch (delete_dialog(*app.ops.delete_request, escape, frame.input)) {
            case DeleteChoice::Cancel: app.ops.delete_request.reset(); break;
            case DeleteChoice::Confirm: confirm_delete(app); break;
            case DeleteChoice::None: break;
        }
    }
    // Jobs with a control are redrawn every 200 ms, so their progress moves without any input.
    if (app.ops.running && app.ops.running->control) frame.request_repaint_after(200ms);
}

}  // namespace quill
