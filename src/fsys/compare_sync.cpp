// The work on each item of a sync plan.
#include "base/text.hpp"
#include "fsys/compare_sync.hpp"

#include <fmt/format.h>

#include "base/path_key.hpp"
#include "base/utf8.hpp"
#include "fsys/remote/mod/operations.hpp"
#include "platform/trash.hpp"

namespace quill {

namespace {

// Whether the item's real path lies inside the folder's (whole components);
// true as well when either can't be resolved, so that the copy itself says
// what is wrong.
bool leads_inside(const std::string& item, const std::string& folder) {
    const auto real_item = real_path(item), real_folder = real_path(folder);
    return !real_item || !real_folder || path_inside(*real_item, *real_folder);
}

}  // namespace

TransferOutcome run_sync(const std::string& left, const std::string& right, const std::vector<SyncItem>& plan,
                         bool skip_arrived, TransferControl& control) {
    return run_sync(ItemLocation::parse(left), ItemLocation::parse(right), plan, skip_arrived, control);
}

// Two passes over the plan: the first adds up the bytes to copy, the second does the work in plan
// order. A failed item leaves its text in errors and the loop goes on, so one outcome can hold
// both finished and failed items.
TransferOutcome run_sync(const ItemLocation& left, const ItemLocation& right, const std::vector<SyncItem>& plan,
                         bool skip_arrived, TransferControl& control) {
    TransferOutcome result;
    // Measure every copy source once, so progress has a known total.
    control.total_items.store(plan.size());
    control.measuring.store(true);
    std::uint64_t total = 0;
    for (const auto& item : plan) {
        // A deletion moves no bytes, so it adds nothing to the byte total, though it does count in
        // total_items above.
        if (item.action == SyncAction::DeleteRight) continue;
        total += item_size(below(item.action == SyncAction::CopyRight ? left : right, item.path), control);
    }
    control.total_bytes.store(total);
    control.measuring.store(false);

    // The plan has already settled which side wins, so each clash the transfer engine raises is
    // answered with Replace and no question reaches the user.
    const ClashCallback replace = [](const ClashFacts&) { return ClashChoice::Replace; };
    for (const auto& item : plan) {
        if (!pause_gate(control)) break;
        const ItemLocation on_left = below(left, item.path), on_right = below(right, item.path);
        if (item.action == SyncAction::DeleteRight) {
            // Noted before the attempt, so the path is listed as changed even when the deletion
            // then fails.
            result.changed.push_back(on_right.text());
            if (on_right.is_server()) {
                // A server has no bin: the item goes with everything in it.
                auto gone = remote_delete(on_right.server());
                if (!gone) {
                    result.errors.push_back(fmt::format("Couldn't delete {}: {}", on_right.display(),
                                                        remote_error_text(gone.error())));
                    continue;
                }
                result.done.push_back(on_right.text());
                result.undo.push_back(UndoEntry::deleted_on_server(on_right.text()));
                continue;
            }
            // Without a local path there is nothing to hand to the bin. The kInsideArchive failure
            // made here takes the same error branch as a deletion the system refused.
            const std::string* local = on_right.local_path();
            auto binned = local ? platform::delete_to_recycle_bin(*local)
                                : Result<platform::BinEntry>(fail(std::string(kInsideArchive)));
            if (!binned) {
                result.errors.push_back(
                    fmt::format("Couldn't delete {}: {}", utf8_lossy(on_right.text()), binned.error().message));
                continue;
            }
            result.done.push_back(on_right.text());
            // The bin entry goes into the undo record, which is why this case is kept apart from
            // the server deletion above, whose record has only the path.
            result.undo.push_back(UndoEntry::recycled(on_right.text(), *binned));
            continue;
        }
        const ItemLocation& source = item.action == SyncAction::CopyRight ? on_left : on_right;
        const ItemLocation& target = item.action == SyncAction::CopyRight ? on_right : on_left;
        if (skip_arrived) {
            auto s = item_facts(source), t = item_facts(target);
            // Two files count as the same when sizes match and times differ by at most 2: 1000
            // against 1002 is skipped, 1000 against 1003 is copied. Folders, and files with an
            // unknown time on either side, are copied.
            if (s && t && !s->is_dir && !t->is_dir && s->size == t->size && s->modified && t->modified &&
                std::abs(*s->modified - *t->modified) <= 2) {
                ++result.skipped;
                continue;
            }
        }
        if (target.is_server() && source.is_local()) {
            // What goes up to a server is what lies inside the compared
            // folder: a link out of it is not followed there.
            const ItemLocation& folder = item.action == SyncAction::CopyRight ? left : right;
            if (!leads_inside(source.text(), folder.text())) {
                result.errors.push_back(fmt::format("Skipped {}: it's a link to something outside {}",
                                                    source.display(), folder.display()));
                continue;
            }
        }
        // The engine takes a destination folder, not a full target path. Source and target end in
        // the same item.path, so copying into the target's parent lands on the target itself.
        auto parent = target.parent();
        if (!parent) {
            result.errors.push_back(fmt::format("Couldn't copy {}.", utf8_lossy(source.text())));
            continue;
        }
        TransferOutcome one = run_transfer({source}, *parent, true, replace, control);
        auto append = [](auto& to, auto& from) { to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end())); };
        // The item's results are merged before the stop is looked at, so what a stopped transfer
        // did manage stays listed and can be undone.
        append(result.done, one.done);
        append(result.changed, one.changed);
        append(result.undo, one.undo);
        append(result.errors, one.errors);
        result.skipped += one.skipped;
        if (one.stopped) break;
    }
    // Read from the control, so it is right for both ways out of the loop: the pause gate and a
    // transfer that was stopped.
    result.stopped = control.stopped.load();
    return result;
}

std::string sync_title(const std::vector<SyncItem>& plan) { return "Syncing " + count_text(plan.size(), "item", "items"); }

std::string sync_report_text(const TransferOutcome& outcome, bool& is_error) {
    // A single failure makes the whole notice an error, and the number of items that did succeed
    // is then left out.
    is_error = !outcome.errors.empty();
    if (is_error) {
        std::string out;
        for (const auto& e : outcome.errors) {
            if (!out.empty()) out += ' ';
            out += e;
        }
        return out;
    }
    std::size_t n = outcome.done.size();
    return fmt::format("Synced {} item{}.", n, n == 1 ? "" : "s");
}

}  // namespace quill
