// The work on each item of a sync plan.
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
    TransferOutcome result;
    // Measure every copy source once, so progress has a known total.
    control.total_items.store(plan.size());
    control.measuring.store(true);
    std::uint64_t total = 0;
    for (const auto& item : plan) {
        if (item.action == SyncAction::DeleteRight) continue;
        total += item_size(join_relative(item.action == SyncAction::CopyRight ? left : right, item.path), control);
    }
    control.total_bytes.store(total);
    control.measuring.store(false);

    const ClashCallback replace = [](const ClashFacts&) { return ClashChoice::Replace; };
    for (const auto& item : plan) {
        if (!pause_gate(control)) break;
        std::string on_left = join_relative(left, item.path), on_right = join_relative(right, item.path);
        if (item.action == SyncAction::DeleteRight) {
            result.changed.push_back(on_right);
            if (is_server_path(on_right)) {
                // A server has no bin: the item goes with everything in it.
                auto gone = remote_delete(on_right);
                if (!gone) {
                    result.errors.push_back(fmt::format("Couldn't delete {}: {}", path_display(on_right),
                                                        remote_error_text(gone.error())));
                    continue;
                }
                result.done.push_back(on_right);
                result.undo.push_back(UndoEntry::deleted_on_server(on_right));
                continue;
            }
            auto binned = platform::delete_to_recycle_bin(on_right);
            if (!binned) {
                result.errors.push_back(
                    fmt::format("Couldn't delete {}: {}", utf8_lossy(on_right), binned.error().message));
                continue;
            }
            result.done.push_back(on_right);
            result.undo.push_back(UndoEntry::recycled(on_right, *binned));
            continue;
        }
        const std::string& source = item.action == SyncAction::CopyRight ? on_left : on_right;
        const std::string& target = item.action == SyncAction::CopyRight ? on_right : on_left;
        if (skip_arrived) {
            auto s = item_facts(source), t = item_facts(target);
            if (s && t && !s->is_dir && !t->is_dir && s->size == t->size && s->modified && t->modified &&
                std::abs(*s->modified - *t->modified) <= 2) {
                ++result.skipped;
                continue;
            }
        }
        if (is_server_path(target) && !is_server_path(source)) {
            // What goes up to a server is what lies inside the compared
            // folder: a link out of it is not followed there.
            const std::string& folder = item.action == SyncAction::CopyRight ? left : right;
            if (!leads_inside(source, folder)) {
                result.errors.push_back(fmt::format("Skipped {}: it's a link to something outside {}",
                                                    path_display(source), path_display(folder)));
                continue;
            }
        }
        auto parent = parent_folder(target);
        if (!parent) {
            result.errors.push_back(fmt::format("Couldn't copy {}.", utf8_lossy(source)));
            continue;
        }
        TransferOutcome one = run_transfer({source}, *parent, true, replace, control);
        auto append = [](auto& to, auto& from) { to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end())); };
        append(result.done, one.done);
        append(result.changed, one.changed);
        append(result.undo, one.undo);
        append(result.errors, one.errors);
        result.skipped += one.skipped;
        if (one.stopped) break;
    }
    result.stopped = control.stopped.load();
    return result;
}

std::string sync_title(const std::vector<SyncItem>& plan) { return fmt::format("Syncing {} items", plan.size()); }

std::string sync_report_text(const TransferOutcome& outcome, bool& is_error) {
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
