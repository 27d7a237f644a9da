/*
 * Does the work of the local file operations on worker threads and reports back through channels.
 * Most jobs run their body inside report_from, which turns an escaped exception into an error,
 * reads the touched paths again and sends the report last. What can be undone goes into the shared
 * OpSteps before that report leaves, so the receiver finds the steps complete. A copy or move can
 * also stop midway to ask about a clash through ask_clash, and the SHA-256 job sends a plain
 * string instead of a report.
 */
#include "app/commands/fileop_jobs.hpp"

#include <exception>
#include <filesystem>

#include <fmt/format.h>

#include "app/commands/item_commands.hpp"
#include "app/shell/format.hpp"
#include "fsys/item_actions.hpp"
#include "fsys/remote/mod/address.hpp"
#include "platform/file_ops.hpp"
#include "platform/trash.hpp"

namespace quill {
namespace {

// Runs a job body that builds its report and names the paths it touched
// (the changed items when it names none); those are read again for the
// analysis. Whatever escapes the body still ends in a report, so the
// interface never waits for one that can't come.
template <class Body>
void report_from(JobContext& context, std::vector<std::string> touched, Body&& body) {
    FileOpReport report;
    try {
        body(report, touched);
    } catch (...) {
        // The body may have set a status before it threw, so that is cleared and the error stands
        // alone.
        report.error = std::string(kEndedUnexpectedly);
        report.status.reset();
    }
    // Guarded on its own: if reading the paths again throws, the tree updates are lost but the
    // report still goes out.
    try {
        report.tree_updates = rescan_paths(touched.empty() ? report.changed_items : touched, context.root, context.options);
    } catch (...) {
    }
    context.report.send(std::move(report));
}

// Deletes for good or empties, item by item, up to the first failure.
void remove_items(std::vector<std::string>& items, JobContext& context, Result<void> (*action)(const ItemLocation&)) {
    // All the items are given as touched from the start, so the folders are read again also when a
    // failure ends the loop early.
    report_from(context, items, [&](FileOpReport& report, std::vector<std::string>& touched) {
        for (const std::string& item : items) {
            auto done = action(ItemLocation::parse(item));
            if (!done) {
                report.error = platform::couldnt_delete_text(done.error());
                break;
            }
        }
    });
}

void new_item(Result<std::string> made, const std::shared_ptr<OpSteps>& op_steps, FileOpReport& report) {
    if (!made) {
        report.error = made.error().message;
        return;
    }
    // Recorded before the path is moved out of `made` on the next line.
    op_steps->append({UndoEntry::made(*made)});
    report.changed_items.push_back(std::move(*made));
}

}  // namespace

std::string recycled_text(const std::vector<std::string>& items) {
    const std::string what = items.size() == 1 ? path_display(last_name(items.front()))
                                               : fmt::format("{} items", group_thousands(items.size()));
    return fmt::format("Moved {} to the {}", what, platform::kBinName);
}

// Called on the worker's thread, which waits here until the interface answers.
ClashChoice ask_clash(ClashAsker& asker, const ClashFacts& facts) {
    // A file meeting a folder (either way round) is always asked: an answer
    // given for two files must not replace a whole folder unasked.
    const bool mixed = facts.source_is_dir != facts.destination_is_dir;
    std::optional<ClashChoice> unremembered;
    std::optional<ClashChoice>& remembered =
        mixed ? unremembered : facts.folder_kind() ? asker.folder_answer : asker.file_answer;
    if (remembered) return *remembered;
    auto [reply_tx, reply_rx] = make_channel<ClashAnswer>();
    if (!asker.questions.send(ClashQuestion{facts, std::move(reply_tx)})) return ClashChoice::Stop;
    const ClashAnswer answer = wait_for_answer(reply_rx);
    // Stop is not remembered, as it ends the operation and isn't a rule for later clashes.
    if (answer.same_for_others && answer.choice != ClashChoice::Stop) remembered = answer.choice;
    return answer.choice;
}

void copy_move_job(CopyMoveJob job) {
    TransferOutcome outcome;
    // Lives as long as the job, so "same for others" holds for this one copy or move and not for
    // the next.
    ClashAsker asker{std::move(job.questions), std::nullopt, std::nullopt};
    report_from(job.context, {}, [&](FileOpReport& report, std::vector<std::string>& touched) {
        const CopyMoveRequest& request = job.request;
        outcome = run_transfer(request.items, request.target, request.copy,
                               [&](const ClashFacts& f) { return ask_clash(asker, f); }, *job.control);
        // Filed before the errors are looked at, so the part that did succeed can be undone.
        job.op_steps->replace(outcome.undo);
        if (!outcome.errors.empty()) {
            std::string joined;
            // Several errors become one line, with a space between them and none in front.
            for (const std::string& e : outcome.errors) joined += (joined.empty() ? "" : " ") + e;
            report.error = std::move(joined);
        } else if (std::string summary = copy_move_summary(outcome, request.target.text(), request.copy); !summary.empty()) {
            report.status = std::move(summary);
        }
        // The produced items are handed back only on request, while the changed paths are read
        // again either way.
        if (job.report_items) report.changed_items = outcome.done;
        touched = outcome.changed;
    });
}

// Stops at the first item that fails, but the steps of those already moved are still filed, so
// Undo can bring them back. The line of success appears only when no item failed.
void recycle_job(std::vector<std::string> items, std::shared_ptr<OpSteps> op_steps, JobContext context) {
    report_from(context, items, [&](FileOpReport& report, std::vector<std::string>& touched) {
        std::vector<UndoStep> steps;
        for (const std::string& item : items) {
            // A server item never reaches the local Trash, whatever its
            // address would name here.
            if (const ItemLocation where = ItemLocation::parse(item); !where.is_local()) {
                report.error = std::string(where.is_server() ? kServerHasNoTrash : kInsideArchive);
                break;
            }
            auto binned = platform::delete_to_recycle_bin(item);
            if (!binned) {
                report.error = binned.error().message;
                break;
            }
            steps.push_back(UndoEntry::recycled(item, *binned));
        }
        if (!report.error && !steps.empty()) report.status = recycled_text(items);
        op_steps->replace(std::move(steps));
    });
}

// Takes no OpSteps, unlike recycle_job: a permanent deletion leaves nothing to undo.
void delete_forever_job(std::vector<std::string> items, JobContext context) {
    remove_items(items, context, &delete_for_good);
}

void empty_folder_job(std::vector<std::string> items, JobContext context) {
    // The cast spells out the wanted signature, which picks the right function should the name be
    // overloaded.
    remove_items(items, context, static_cast<Result<void> (*)(const ItemLocation&)>(&empty_folder));
}

// The counter and the stop flag are shared with the caller, so progress can be read and a stop
// asked for while the hash runs.
void sha256_job(std::string path, std::shared_ptr<std::atomic<std::uint64_t>> counter,
                std::shared_ptr<std::atomic<bool>> stop, Sender<std::string> result) {
    auto digest = platform::sha256_file(path, *counter, *stop);
    result.send(digest ? std::move(*digest) : digest.error().message);
}

void new_folder_job(std::string folder, std::shared_ptr<OpSteps> op_steps, JobContext context) {
    report_from(context, {}, [&](FileOpReport& report, std::vector<std::string>&) {
        new_item(make_new_folder(ItemLocation::parse(folder)), op_steps, report);
    });
}

void new_file_job(std::string folder, std::string name, std::string contents, bool executable,
                  std::shared_ptr<OpSteps> op_steps, JobContext context) {
    report_from(context, {}, [&](FileOpReport& report, std::vector<std::string>& touched) {
        const ItemLocation where = ItemLocation::parse(folder);
        Result<std::string> made = make_new_file(where, name, contents);
        // Permissions are set through the local file system, so an item made elsewhere is left as
        // it was.
        if (made && executable && where.is_local()) {
            namespace fs = std::filesystem;
            std::error_code ec;
            const fs::perms now = fs::status(*made, ec).permissions();
            fs::perms runnable = fs::perms::none;
            // Run permission follows read permission for each class: rw-r----- (0640) becomes
            // rwxr-x--- (0750), and others, who can't read, gain nothing.
            if ((now & fs::perms::owner_read) != fs::perms::none) runnable |= fs::perms::owner_exec;
            if ((now & fs::perms::group_read) != fs::perms::none) runnable |= fs::perms::group_exec;
            if ((now & fs::perms::others_read) != fs::perms::none) runnable |= fs::perms::others_exec;
            // Skipped when the status couldn't be read. A failure here isn't reported, and the
            // file still counts as made.
            if (!ec) fs::permissions(*made, runnable, fs::perm_options::add, ec);
        }
        new_item(std::move(made), op_steps, report);
    });
}

void new_from_template_job(std::string folder, std::string template_path, std::string name,
                           std::shared_ptr<OpSteps> op_steps, JobContext context) {
    report_from(context, {}, [&](FileOpReport& report, std::vector<std::string>& touched) {
        new_item(make_from_template(ItemLocation::parse(folder), template_path, name), op_steps, report);
    });
}

}  // namespace quill
