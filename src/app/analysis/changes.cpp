/*
 * Suggests a snapshot's file name, loads and saves snapshots on detached threads, and turns a
 * loaded snapshot into the change tree, list and counts the page shows. A worker answers through a
 * channel whose receiver sits in the side panel's state, then asks for a repaint.
 * apply_snapshot_compare works from the page's current tree and loaded snapshot, so its result is
 * only as fresh as its last run. The counts rest on existed_before, which tells a new item from
 * one that changed size.
 */
#include "app/analysis/changes.hpp"

#include <unicode/uchar.h>

#include <fmt/format.h>

#include "app/analysis/analysis_env.hpp"
#include "app/shell/format.hpp"
#include "base/thread.hpp"
#include "base/utf8.hpp"

namespace quill {
namespace {

// The body of the load thread: the snapshot, or the line saying why not.
void run_snapshot_load(const std::string& file, const Sender<SnapshotLoad>& reply) {
    Result<Snapshot> read = read_snapshot(file);
    if (read) reply.send(std::move(*read));
    else reply.send(fail(fmt::format("Couldn't open {}: {}", path_lossy_string(file), read.error().message)));
}

}  // namespace

// Letters and digits keep their original bytes, anything else becomes an underscore, and
// underscores at either end are cut: "/home/docs" becomes "_home_docs" and then "home_docs". A
// root such as "/" leaves an empty name, and only the time stamp remains.
std::string snapshot_file_name(std::string_view root_name, std::time_t when) {
    std::string name;
    for (std::size_t pos = 0; pos < root_name.size();) {
        const std::size_t from = pos;
        const char32_t c = decode_utf8(root_name, pos);
        // Guarantees progress should the decoder consume nothing; the loop would not end
        // otherwise.
        if (pos == from) ++pos;
        if (u_isalnum(static_cast<UChar32>(c))) name.append(root_name.substr(from, pos - from));
        else name += '_';
    }
    const auto first = name.find_first_not_of('_');
    name = first == std::string::npos ? std::string() : name.substr(first, name.find_last_not_of('_') - first + 1);
    std::tm local{};
    localtime_r(&when, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H%M", &local);
    return fmt::format("Quillaton {} {}.vnsnap", name, stamp);
}

// A negative old size in the change tree marks an item the snapshot did not have. A node the tree
// cannot find counts as new too.
bool existed_before(const ChangeTree& changes, const ChangeItem& item) {
    if (!item.node) return true;
    const ChangeTree* c = change_at(changes, *item.node);
    return c && c->old_size >= 0;
}

// An item whose size is the same on both sides falls in no group, so the four counts can add up to
// less than the list.
ChangeCounts change_counts(const ChangeTree& changes, std::span<const ChangeItem> list) {
    ChangeCounts n;
    for (const ChangeItem& item : list) {
        if (!item.node) {
            ++n.deleted;
            continue;
        }
        if (!existed_before(changes, item)) ++n.added;
        else if (item.old_size < item.new_size) ++n.grew;
        else if (item.new_size < item.old_size) ++n.shrank;
    }
    return n;
}

void open_snapshot(AnalysisEnv& app, const std::string& file) {
    SidePanelState& side = app.analysis.side;
    auto [tx, rx] = make_channel<SnapshotLoad>();
    side.snapshot_job = std::move(rx);
    side.snapshot_job_path = file;
    side.snapshot_message.reset();
    try {
        // The thread outlives this call, so it owns copies of what it uses. It sends the reply
        // before asking for the repaint, so the frame that follows can find it.
        spawn_detached("vornik-snapshot", [file, tx = std::move(tx), repaint = app.analysis.repaint] {
            run_snapshot_load(file, tx);
            if (repaint) repaint->request();
        });
    } catch (...) {
        // No thread: the receiver finds the channel closed and says so.
    }
}

std::string snapshot_save_message(const std::string& file, std::string_view root, const ScanNode& tree) {
    Result<void> written = write_snapshot(file, root, tree);
    if (written) return fmt::format("Saved {}", path_lossy_string(file));
    return fmt::format("Couldn't save the snapshot: {}", written.error().message);
}

void save_snapshot_to(AnalysisEnv& app, const std::string& file) {
    SidePanelState& side = app.analysis.side;
    if (!app.analysis.current.tree) return;
    auto [tx, rx] = make_channel<std::string>();
    side.save_job = std::move(rx);
    try {
        // The shared pointer keeps this tree alive for the worker even if the page moves to
        // another analysis meanwhile.
        spawn_detached("vornik-snapsave", [file, root = app.analysis.current.root_path, tree = app.analysis.current.tree,
                                           tx = std::move(tx), repaint = app.analysis.repaint] {
            tx.send(snapshot_save_message(file, root, *tree));
            if (repaint) repaint->request();
        });
    } catch (...) {
        // Without a thread the save runs here, blocking the caller, and its result goes straight
        // to the message.
        side.save_job.reset();
        side.snapshot_message = snapshot_save_message(file, app.analysis.current.root_path, *app.analysis.current.tree);
    }
}

void apply_snapshot_compare(AnalysisEnv& app) {
    AnalysisPage& page = app.analysis;
    // Without a comparison before or after nothing is drawn differently.
    // A snapshot of another folder is compared with nothing: every item
    // would show as deleted or new.
    const bool comparable = page.current.tree && page.side.snapshot &&
                            snapshot_is_of(*page.side.snapshot, page.current.root_path);
    if (!page.side.comparison && !page.changes && !comparable) return;
    if (comparable) {
        auto [tree, list] = snapshot_changes(*page.current.tree, page.side.snapshot->tree);
        auto shared_tree = std::make_shared<const ChangeTree>(std::move(tree));
        // Counted before the list is moved into the comparison below.
        const ChangeCounts counts = change_counts(*shared_tree, list);
        page.side.comparison =
            std::make_shared<const SnapshotComparison>(SnapshotComparison{shared_tree, std::move(list), counts});
        page.changes = std::move(shared_tree);
    } else {
        page.side.comparison.reset();
        page.changes.reset();
    }
    ++page.view_generation;
}

}  // namespace quill
