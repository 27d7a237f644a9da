// The side panel's background work collected once per frame: snapshot
// loads, saves and file dialogs, the duplicate search, the sequence search,
// the Sizes histogram of a large folder and the icon lookups; and what a new
// tree does to the tabs' results.
#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "app/analysis/side_tabs.hpp"
#include "app/analysis/tree_helpers.hpp"
#include "app/analysis/analysis_env.hpp"
#include "app/shell/format.hpp"
#include "base/job_steps.hpp"
#include "base/release.hpp"

namespace quill {
namespace {

using namespace std::chrono_literals;

// Polls a job's receiver without waiting: a value goes to `got`, a sender
// gone without one to `gone` (the receiver is dropped before either);
// nothing yet asks for a frame in 100 ms.
template <class T, class Got, class Gone>
void poll_receiver(std::optional<Receiver<T>>& rx, const gui::Frame& frame, Got&& got, Gone&& gone) {
    // An empty slot means no job, so callers can poll in every frame without checking first.
    if (!rx) return;
    std::optional<T> value = rx->try_recv();
    if (value) {
        // The slot is emptied before the callback runs, so a callback may put a new job into it
        // without having it wiped afterwards.
        rx.reset();
        got(std::move(*value));
    } else if (rx->disconnected()) {
        rx.reset();
        gone();
    } else {
        frame.request_repaint_after(100ms);
    }
}

void poll_snapshot(AnalysisEnv& app, const gui::Frame& frame) {
    SidePanelState& side = app.analysis.side;
    poll_receiver(
        side.snapshot_job, frame,
        [&](SnapshotLoad got) {
            // A failed load leaves the snapshot and comparison already present untouched and only
            // sets the message.
            if (!got) {
                side.snapshot_message = got.error().message;
                return;
            }
            // The old snapshot is handed away before the new one takes its place, so that freeing
            // it doesn't hold up the frame. The comparison has to follow the assignment because it
            // works on the loaded snapshot.
            if (side.snapshot) free_off_thread(std::move(*side.snapshot));
            side.snapshot = std::move(got.value());
            apply_snapshot_compare(app);
            app.analysis.side_tab = SideTab::Changes;
        },
        [&] {
            side.snapshot_message = fmt::format("Couldn't open {}: the load ended unexpectedly",
                                                path_lossy_string(side.snapshot_job_path));
        });
    poll_receiver(
        side.save_job, frame, [&](std::string message) { side.snapshot_message = std::move(message); },
        [&] { side.snapshot_message = "Couldn't save the snapshot: the save ended unexpectedly"; });
    // Both dialogs share one handler, with `save` choosing the slot and the action. An answer has
    // three forms: an error opens the path box, an empty choice means cancelled and does nothing,
    // and a path is saved to or opened.
    for (bool save : {true, false}) {
        poll_receiver(
            save ? side.save_dialog : side.open_dialog, frame,
            [&](FileChoice answer) {
                // No dialog after all: the typed path box instead.
                if (!answer) side.path_box_saves = save;
                else if (answer->has_value() && save) save_snapshot_to(app, **answer);
                else if (answer->has_value()) open_snapshot(app, **answer);
            },
            [] {});
    }
}

void poll_duplicates(AnalysisEnv& app, const gui::Frame& frame) {
    SidePanelState& side = app.analysis.side;
    if (!side.dupe_job) return;
    std::optional<std::vector<DupeGroup>> got = side.dupe_job->reply.try_recv();
    if (!got) {
        // A search that ended without a reply is dropped, and the results of an earlier search
        // stay as they are.
        if (side.dupe_job->reply.disconnected()) side.dupe_job.reset();
        else frame.request_repaint_after(100ms);
        return;
    }
    // The shared progress is kept in a local because resetting the job drops the job's own
    // pointer, while the stop flag and the unreadable count are still read below.
    const std::shared_ptr<DupeProgress> progress = side.dupe_job->progress;
    side.dupe_job.reset();
    // A reply can still arrive after the stop was asked for; it is thrown away and the earlier
    // results stay.
    if (progress->stop.load()) {
        free_off_thread(std::move(*got));
        return;
    }
    side.dupe_rows.clear();
    // Flattens the sets into list lines, a heading followed by its files: a set of three files
    // makes four rows, the heading and members 0, 1 and 2. The rows hold indices into dupe_groups,
    // so both must be replaced together.
    for (std::size_t g = 0; g < got->size(); ++g) {
        side.dupe_rows.push_back(DupeRow{static_cast<std::uint32_t>(g), true, 0});
        for (std::size_t m = 0; m < (*got)[g].files.size(); ++m)
            side.dupe_rows.push_back(DupeRow{static_cast<std::uint32_t>(g), false, static_cast<std::uint32_t>(m)});
    }
    auto spotlight = std::make_shared<NodePathSet>();
    // Has to run before the groups are moved into the panel's state below, which leaves `got`
    // without its contents.
    spotlight_from_duplicates(*got, *spotlight);
    side.spotlight = std::move(spotlight);
    side.dupe_groups = std::move(*got);
    side.dupes_unreadable = progress->unreadable.load();
    side.dupes_searched = true;
    ++app.analysis.view_generation;
}

void poll_sequences(AnalysisEnv& app, const gui::Frame& frame) {
    AnalysisPage& page = app.analysis;
    if (!page.sequence_search) return;
    // poll_receiver wants an optional it can empty, but the search holds a plain receiver. The
    // receiver is moved out for the poll and moved back if nothing has come yet; otherwise the
    // whole search is dropped, which also ends the tab's spinner.
    std::optional<Receiver<std::vector<Sequence>>> reply(std::move(page.sequence_search->reply));
    poll_receiver(
        reply, frame, [&](std::vector<Sequence> got) { page.side.sequences = std::move(got); }, [] {});
    if (reply) page.sequence_search->reply = std::move(*reply);
    else page.sequence_search.reset();
}

void poll_histogram(AnalysisEnv& app, const gui::Frame& frame) {
    SidePanelState& side = app.analysis.side;
    if (!side.size_hist) return;
    // The cache is dropped only after poll_receiver has returned, since the receiver that function
    // works on lives inside the cache. After a successful count the cache stays, with its buckets
    // filled and its job empty.
    bool gone = false;
    poll_receiver(
        side.size_hist->job, frame, [&](SizeBuckets b) { side.size_hist->buckets = b; }, [&] { gone = true; });
    if (gone) side.size_hist.reset();
}

}  // namespace

void poll_side_jobs(AnalysisEnv& app, const gui::Frame& frame) {
    if (frame.repaint) {
        app.analysis.repaint = frame.repaint;
        // The callback holds its own copy of the repaint handle, so it doesn't depend on `frame`
        // outliving this call.
        app.icons.ready = [repaint = frame.repaint] { repaint->request(); };
    }
    app.icons.poll();
    poll_snapshot(app, frame);
    poll_duplicates(app, frame);
    poll_sequences(app, frame);
    poll_histogram(app, frame);
}

bool stop_side_jobs(AnalysisEnv& app, std::chrono::milliseconds limit) {
    AnalysisPage& page = app.analysis;
    SidePanelState& side = page.side;
    // Each stop flag is set before the first wait, so the jobs wind down side by side rather than
    // one after the other.
    if (side.dupe_job) side.dupe_job->progress->stop = true;
    if (page.sequence_search) page.sequence_search->stop->store(true);
    if (side.size_hist) side.size_hist->stop->store(true);
    job_step(JobStep::QuitWaits);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The waits share one deadline: with a limit of 500 ms, a first wait of 300 ms leaves about
    // 200 ms for the rest. Once the time is used up the result is zero, never negative.
    const auto left = [&] {
        return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          deadline - std::chrono::steady_clock::now()));
    };
    bool ended = true;
    // The wait stands to the left of `&& ended` so that it runs even when an earlier job missed
    // the deadline; the other way round it would be skipped.
    if (side.dupe_job) ended = side.dupe_job->reply.wait_senders_gone(left()) && ended;
    if (page.sequence_search) ended = page.sequence_search->reply.wait_senders_gone(left()) && ended;
    if (side.size_hist && side.size_hist->job) ended = side.size_hist->job->wait_senders_gone(left()) && ended;
    return ended;
}

// Duplicate sets, sequences and file lists refer to entries by their position in the tree, so they
// mean nothing in a new one and are dropped. The loaded snapshot is kept and compared again. The
// new tree must be in place before this is called.
void side_panel_tree_changed(AnalysisEnv& app) {
    SidePanelState& side = app.analysis.side;
    side.size_hist.reset();
    side.find_all.reset();
    // The flag is set before the reset, which gives up this side's access to it; a worker still
    // running then learns that its result is no longer wanted.
    if (side.dupe_job) side.dupe_job->progress->stop = true;
    side.dupe_job.reset();
    if (!side.dupe_groups.empty()) free_off_thread(std::move(side.dupe_groups));
    side.dupe_groups.clear();
    side.dupe_rows.clear();
    side.spotlight.reset();
    side.dupes_searched = false;
    side.dupes_unreadable = 0;
    if (app.analysis.sequence_search) app.analysis.sequence_search->stop->store(true);
    app.analysis.sequence_search.reset();
    side.sequences.reset();
    apply_snapshot_compare(app);
    // The root's histogram is counted while the first frames are drawn.
    prepare_size_histogram(app);
}

}  // namespace quill
