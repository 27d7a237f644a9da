/*
 * Holds the state handling and the wording behind the file operations, without drawing anything.
 * Undo steps gather in a locked list that can be emptied in one go, and Ops files such steps as
 * undo and redo records. A job with a name-clash question blocks in a polling wait until a reply
 * comes or the other side is gone. The remaining functions turn requests, queue entries, progress
 * counters and outcomes into the texts that dialogs and notices show.
 */
#include "app/commands/fileops.hpp"

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "app/commands/item_commands.hpp"
#include "app/shell/format.hpp"
#include "base/path.hpp"
#include "base/utf8.hpp"
#include "platform/trash.hpp"

namespace quill {
namespace {

std::string item_count_text(std::size_t n) { return count_text(n, "item", "items"); }

// The last component of a path, or the path's display when it has none.
std::string name_or_path(const std::string& path) {
    std::string name = quill::display(quill::name(path));
    return name.empty() ? path_display(path) : name;
}

}  // namespace

void OpSteps::append(std::vector<UndoStep> more) {
    std::lock_guard guard(lock);
    for (auto& s : more) steps.push_back(std::move(s));
}

void OpSteps::replace(std::vector<UndoStep> all) {
    std::lock_guard guard(lock);
    steps = std::move(all);
}

// Empties the list and hands over its contents under one lock, so a step added concurrently is
// either in this result or left for the next take, not lost or given twice.
std::vector<UndoStep> OpSteps::take() {
    std::lock_guard guard(lock);
    return std::exchange(steps, {});
}

// Blocks the calling thread with no time limit, so it must not run on the thread that draws the
// question. A longer `poll` means a later reaction.
ClashAnswer wait_for_answer(Receiver<ClashAnswer>& reply, std::chrono::milliseconds poll) {
    for (;;) {
        // Looked for before the disconnect test, so an answer that is already there counts even if
        // the sender has gone since. With no sender left, the job is told to stop instead of
        // waiting forever.
        if (auto a = reply.try_recv()) return *a;
        if (reply.disconnected()) return ClashAnswer{ClashChoice::Stop, false};
        std::this_thread::sleep_for(poll);
    }
}

RenameState rename_state_for(std::string path) {
    // Taken before `path` is moved into the result on the next line.
    std::string name = utf8_lossy(last_name(path));
    return RenameState{std::move(path), std::move(name), std::nullopt, true};
}

// A job that left no steps changes neither list. A real change drops the redo records, which
// described a state that no longer holds, and the oldest undo records fall out beyond kUndoLimit.
void Ops::record_change(std::vector<UndoStep> steps) {
    if (steps.empty()) return;
    redo_list.clear();
    // Built while `steps` is still filled; the next line moves it away.
    std::string description = job_title(steps);
    undo_list.push_back(UndoRecord{std::move(description), std::move(steps)});
    while (undo_list.size() > kUndoLimit) undo_list.pop_front();
}

// Files the result of an undo or redo under its old description. After an undo, `steps` go to the
// redo list and `refused` back to the undo list; after a redo it is the other way round. An undo
// with two steps and one refused thus leaves a record in each list. Without a pending entry both
// are dropped. Unlike record_change, it keeps the existing redo records.
void Ops::finish_undo_redo(std::vector<UndoStep> steps, std::vector<UndoStep> refused) {
    auto pending = std::exchange(pending_undo_redo, std::nullopt);
    if (!pending) return;
    const bool was_undo = pending->first;
    auto file = [&](bool on_redo, std::vector<UndoStep> filed) {
        if (filed.empty()) return;
        // The description is copied, not moved, because both calls below may need it.
        UndoRecord record{pending->second, std::move(filed)};
        if (on_redo) redo_list.push_back(std::move(record));
        else undo_list.push_back(std::move(record));
    };
    file(was_undo, std::move(steps));
    file(!was_undo, std::move(refused));
}

std::string file_count_text(std::uint64_t count) {
    return count_text(count, "file", "files");
}

DeleteDialogTexts delete_dialog_texts(const DeleteRequest& r) {
    DeleteDialogTexts t;
    const std::string_view bin = platform::kBinName;
    const std::size_t n = r.items.size();
    // Up to one item is named by its kind; from two on the noun is a count such as "3 items".
    const std::string noun = n < 2 ? std::string(r.folder ? "folder" : "file") : fmt::format("{} items", n);
    switch (r.command) {
        case ItemCommand::DeletePermanently:
            t.heading = "Delete permanently";
            t.button = "Delete";
            t.message = fmt::format("This {} will be deleted for good. It won't go to the {}.", noun, bin);
            t.warning = true;
            break;
        case ItemCommand::EmptyFolder:
            t.heading = "Empty folder";
            t.button = "Empty Folder";
            t.message = fmt::format("Everything inside this folder will be deleted for good. It won't go to the {}.", bin);
            t.warning = true;
            break;
        default:
            t.heading = fmt::format("Delete to {}", bin);
            t.button = "Delete";
            t.message = fmt::format("This {} will be moved to the {}.", noun, bin);
            break;
    }
    // Turns "This 3 items will be…" into "These 3 items will be…". The Empty Folder message has
    // only a lower-case "this", so it is left alone.
    if (n >= 2)
        if (auto at = t.message.find("This "); at != std::string::npos) t.message.replace(at, 5, "These ");
    // At most eight paths are listed, to keep the dialog short; 11 items give eight lines and "and
    // 3 more".
    for (std::size_t i = 0; i < std::min<std::size_t>(n, 8); ++i) t.lines.push_back(path_display(r.items[i]));
    if (n > 8) t.lines.push_back(fmt::format("and {} more", n - 8));
    if (r.size_known) {
        // A single file shows just its size; a folder or several items also show how many files
        // they hold. The filter remark appears only when its count differs from that number.
        if (n < 2 && !r.folder) t.size_line = format_size(r.total_bytes);
        else t.size_line = fmt::format("{} in {}", format_size(r.total_bytes), file_count_text(r.file_count));
        if (r.filter_matches && *r.filter_matches != r.file_count)
            t.size_line += fmt::format(" ({} of them match the filter)", *r.filter_matches);
    }
    return t;
}

std::string delete_title(const DeleteRequest& r) {
    const std::string name = r.items.size() == 1 ? quill::display(quill::name(r.items[0])) : fmt::format("{} items", r.items.size());
    switch (r.command) {
        case ItemCommand::DeletePermanently: return fmt::format("Deleting {}", name);
        case ItemCommand::EmptyFolder: return fmt::format("Emptying {}", name);
        default: return fmt::format("Moving {} to the {}", name, platform::kBinName);
    }
}

// The number shown is one more than `ahead`: 0 reads "the one before it finishes", 2 reads "the 3
// operations before it finish".
std::string queued_notice(std::size_t ahead) {
    if (ahead == 0) return fmt::format("Queued: starts when the {} before it finish{}.", "one", "es");
    return fmt::format("Queued: starts when the {} before it finish{}.", fmt::format("{} operations", ahead + 1), "");
}

// Spells out the whole target, where copy_move_title shortens it to the last component.
std::string waiting_entry_label(std::size_t n, const std::vector<std::string>& items, const std::string& target,
                                bool copy) {
    const std::string item = items.size() == 1 ? quill::display(quill::name(items[0])) : fmt::format("{} items", items.size());
    return fmt::format("{}. {} {} to {}", n, copy ? "Copy" : "Move", item, utf8_lossy(target));
}

std::string copy_move_title(const std::vector<std::string>& items, const std::string& target, bool copy) {
    const std::string item = items.size() == 1 ? quill::display(quill::name(items[0])) : fmt::format("{} items", items.size());
    return fmt::format("{} {} to {}", copy ? "Copying" : "Moving", item, name_or_path(target));
}

// Loads the counters once each, as the job may be changing them. Bytes decide when their total is
// known, else items: 3 of 4 items with no byte total gives 0.75 and "3 of 4". With both totals
// zero the fraction keeps its initial value.
ProgressLook progress_look(const TransferControl& c) {
    ProgressLook look;
    const std::uint64_t total_bytes = c.total_bytes.load(), bytes = c.bytes_done.load();
    const std::uint64_t total_items = c.total_items.load(), items = c.items_done.load();
    if (total_bytes > 0) look.fraction = static_cast<float>(static_cast<double>(bytes) / static_cast<double>(total_bytes));
    else if (total_items > 0) look.fraction = static_cast<float>(static_cast<double>(items) / static_cast<double>(total_items));
    // The done count can pass the total: 120 of 100 bytes still gives a full bar, and the text
    // below caps the count the same way.
    look.fraction = std::min(look.fraction, 1.0f);
    if (c.measuring.load()) look.text = "Counting\u2026";
    else if (total_bytes > 0) look.text = fmt::format("{} of {}", format_size(std::min(bytes, total_bytes)), format_size(total_bytes));
    else look.text = fmt::format("{} of {}", std::min(items, total_items), total_items);
    // Stopping replaces the text and outranks a pause, while Paused only goes in front of the
    // progress reached.
    if (c.stopped.load()) look.text = "Stopping\u2026";
    else if (c.paused.load()) look.text = fmt::format("Paused \u00b7 {}", look.text);
    return look;
}

// Joins the parts that apply with "; ": three copied items and a stop give "Copied 3 items to …;
// stopped". If nothing was done, skipped or noted, a stop reads "Stopped" by itself, and without a
// stop the result is empty.
std::string copy_move_summary(const TransferOutcome& outcome, const std::string& target, bool copy) {
    std::string text;
    const std::size_t n = outcome.done.size();
    const char* verb = copy ? "Copied" : "Moved";
    if (n == 1) text = fmt::format("{} to {}", verb, path_display(target));
    else if (n > 1) text = fmt::format("{} {} items to {}", verb, n, path_display(target));
    if (outcome.skipped > 0) text += fmt::format("{}{} skipped", text.empty() ? "" : "; ", item_count_text(outcome.skipped));
    for (const std::string& note : outcome.notes) text += (text.empty() ? "" : "; ") + note;
    if (outcome.stopped) text = text.empty() ? std::string("Stopped") : text + "; stopped";
    return text;
}

// An empty display name, which would leave the entry blank, becomes "New file".
std::string new_item_label(const std::string& template_path) {
    std::string name = quill::display(quill::name(template_path));
    return name.empty() ? std::string("New file") : name;
}

}  // namespace quill
