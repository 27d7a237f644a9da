/*
 * Queues copies, moves and syncs and runs them on detached worker threads, a limited number at
 * once. start_waiting gives a waiting job a lane and two channels: the worker's questions about
 * clashes come on one, its single final report on the other, while pause, stop and byte counts
 * pass through the shared control block. update takes in reports and questions, starts the next
 * jobs, trims the list and hands the results to ops, so it has to be called again and again while
 * jobs run. The rest measures speed and words the status texts.
 */
#include "app/commands/transfers.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include <fmt/format.h>

#include "app/shell/drop.hpp"
#include "app/shell/format.hpp"
#include "base/thread.hpp"
#include "fsys/compare_sync.hpp"
#include "fsys/remote/mod/connections.hpp"
#include "fsys/remote/mod/remote_fs.hpp"

namespace quill {

using namespace std::chrono_literals;

namespace {

std::string display(const std::string& path) { return path_lossy_string(std::string_view(path)); }

}  // namespace

// Keeps about the last five seconds of byte counts. A pause clears them, so the idle time doesn't
// drag the speed down once the job goes on. The two newest samples stay however old they are, so
// that slow refreshes still leave a span to measure.
void Progress::sample(TransferJob& job, SteadyTime now) {
    if (job.control->paused.load()) {
        job.samples.clear();
        return;
    }
    job.samples.emplace_back(now, job.control->bytes_done.load());
    while (job.samples.size() > 2 && now - job.samples.front().first > 5s) job.samples.pop_front();
}

namespace {

// The oldest and newest samples' span in seconds, and the bytes gained.
std::optional<std::pair<double, double>> sample_span(const TransferJob& job) {
    if (job.samples.empty()) return std::nullopt;
    const double span = std::chrono::duration<double>(job.samples.back().first - job.samples.front().first).count();
    // Samples very close together would give a wild speed, so a short span counts as unknown. A
    // single sample has a span of 0 and ends here too, which keeps job_speed from dividing by
    // zero.
    if (span < 0.5) return std::nullopt;
    const std::uint64_t first = job.samples.front().second, last = job.samples.back().second;
    // The counts are unsigned: if the newer one were smaller, the difference would wrap to a huge
    // number, so it counts as no gain.
    return std::pair{span, last > first ? static_cast<double>(last - first) : 0.0};
}

}  // namespace

std::optional<double> job_speed(const TransferJob& job) {
    const auto span = sample_span(job);
    if (!span) return std::nullopt;
    return span->second / span->first;
}

// Divides the bytes left by the measured speed: with 50 of 250 bytes done at 20 a second, 200 / 20
// gives 10 seconds. There is no estimate while the speed is unknown or at most one byte a second,
// nor when the total isn't above the bytes done, as when it is still 0.
std::optional<std::chrono::nanoseconds> Progress::eta(const TransferJob& job) {
    const std::optional<double> speed = job_speed(job);
    if (!speed || *speed <= 1.0) return std::nullopt;
    const std::uint64_t done = job.control->bytes_done.load(), total = job.control->total_bytes.load();
    if (done >= total) return std::nullopt;
    const double seconds = static_cast<double>(total - done) / *speed;
    const double ns = seconds * 1e9;
    if (!(ns >= 1.0)) return std::chrono::nanoseconds(0);
    // Converting a double beyond the 64-bit range to an integer is undefined, so a very long
    // estimate is capped before the cast.
    if (ns > 9.0e18) return std::chrono::nanoseconds(std::numeric_limits<std::int64_t>::max());
    return std::chrono::nanoseconds(static_cast<std::int64_t>(ns));
}

std::string transfer_job_summary(const TransferJob& job) {
    if (job.sync_plan) {
        const std::string left = job.items.empty() ? std::string() : display(job.items.front());
        const std::size_t n = job.sync_plan->size();
        return fmt::format("Sync {} item{}: {} and {}", n, n == 1 ? "" : "s", left, display(job.destination));
    }
    return fmt::format("{} {} to {}", job.copy ? "Copy" : "Move", items_label(job.items), display(job.destination));
}

// The range is checked before the cast, since converting NaN, a negative number of -1 or less, or
// 2^64 and above to an unsigned 64-bit integer is undefined. As a double the upper literal rounds
// to exactly 2^64.
std::string speed_text(double bytes_per_second) {
    std::uint64_t whole = 0;
    if (std::isnan(bytes_per_second) || bytes_per_second <= 0) whole = 0;
    else if (bytes_per_second >= 18446744073709551615.0) whole = std::numeric_limits<std::uint64_t>::max();
    else whole = static_cast<std::uint64_t>(bytes_per_second);
    return format_size(whole) + "/s";
}

// Errors replace all the rest of the text. Otherwise the parts are joined with semicolons: a copy
// with 3 items done, 1 skipped and then stopped reads "Copied 3 items to …; 1 item skipped;
// stopped". The time and speed appear only if job.elapsed was set before the call.
std::string transfer_status_text(const TransferJob& job, const JobReport& report) {
    if (!report.errors.empty()) {
        std::string joined;
        for (const auto& e : report.errors) joined += (joined.empty() ? "" : " ") + e;
        return fmt::format("{}: {}", transfer_job_summary(job), joined);
    }
    std::string text;
    const std::size_t done = report.done.size();
    const char* verb = job.copy ? "Copied" : "Moved";
    if (done == 0) {
    } else if (job.sync_plan) {
        text = fmt::format("Synced {} item{}", done, done == 1 ? "" : "s");
    } else if (done == 1) {
        text = fmt::format("{} to {}", verb, display(job.destination));
    } else {
        text = fmt::format("{} {} items to {}", verb, done, display(job.destination));
    }
    if (report.skipped > 0)
        text += fmt::format("{}{} skipped", text.empty() ? "" : "; ",
                            report.skipped == 1 ? std::string("1 item") : fmt::format("{} items", report.skipped));
    if (report.stopped) text += text.empty() ? "Stopped" : "; stopped";
    const std::uint64_t bytes = job.control->bytes_done.load();
    if (job.elapsed && bytes > 0) {
        // The floor of a millisecond keeps the division below from meeting zero when a job starts
        // and ends at the same time stamp.
        const double seconds = std::max(std::chrono::duration<double>(*job.elapsed).count(), 0.001);
        const auto whole = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(*job.elapsed).count());
        text += fmt::format(" ({} in {}, {})", format_size(bytes), duration_text(whole), speed_text(bytes / seconds));
    }
    return text;
}

std::uint64_t TransferQueue::add(std::vector<std::string> sources, std::string destination, bool copy, bool retry) {
    TransferJob job;
    job.id = ++next_id;
    job.items = std::move(sources);
    job.destination = std::move(destination);
    job.copy = copy;
    job.retry = retry;
    jobs.push_back(std::move(job));
    return next_id;
}

TransferJob* TransferQueue::find(std::uint64_t id) {
    auto it = std::find_if(jobs.begin(), jobs.end(), [&](const TransferJob& j) { return j.id == id; });
    return it == jobs.end() ? nullptr : &*it;
}

// The setting is held between 1 and 8: a 0 would never start a job, and start_waiting has only
// lanes 1 to 8 to give out.
std::size_t TransferQueue::at_once_limit() const {
    if (!prefs) return 2;
    return std::clamp<std::size_t>(prefs->at_once, 1, 8);
}

void TransferQueue::start_waiting(SteadyTime now) {
    const std::size_t limit = at_once_limit();
    for (;;) {
        std::vector<std::uint8_t> lanes;
        for (const TransferJob& j : jobs)
            if (j.status == JobState::Running) lanes.push_back(j.lane);
        if (jobs.empty() || lanes.size() >= limit) return;
        // A held waiting job is passed over; later ones may start first.
        auto next = std::find_if(jobs.begin(), jobs.end(), [](const TransferJob& j) {
            return j.status == JobState::Waiting && !j.control->paused.load();
        });
        if (next == jobs.end()) return;
        // Takes the lowest free lane: with 1 and 3 in use the job gets 2. Fewer jobs run than the
        // limit, which is at most 8, so a free lane exists.
        std::uint8_t lane = 1;
        while (lane < 8 && std::find(lanes.begin(), lanes.end(), lane) != lanes.end()) ++lane;

        auto [question_tx, question_rx] = make_channel<ClashQuestion>();
        auto [report_tx, report_rx] = make_channel<JobReport>();
        TransferJob& job = *next;
        job.question = QuestionSlot{std::move(question_rx), std::nullopt, false};
        job.report = std::move(report_rx);
        job.lane = lane;
        job.status = JobState::Running;
        job.started = now;
        job.samples.clear();
        // The items and the destination are copied, not moved, because the job still needs them
        // for its summary and for a retry.
        WorkerStart start{std::move(question_tx), std::move(report_tx), job.items, job.destination, job.sync_plan,
                          job.control, job.retry, job.copy, lane};
        try {
            if (launcher) launcher(std::move(start));
            else launch_transfer_worker(std::move(start));
        } catch (const std::system_error& e) {
            // No thread: the job ends at once with the reason.
            job.question.reset();
            job.report.reset();
            // As Failed the job is neither waiting nor running, so the loop goes on to the next
            // waiting job and can't pick this one again.
            job.status = JobState::Failed;
            job.elapsed = std::chrono::nanoseconds(0);
            job.errors = {fmt::format("Couldn't start the transfer: {}", e.what())};
            job.status_text = fmt::format("{}: {}", transfer_job_summary(job), job.errors.front());
        }
    }
}

void TransferQueue::finish_panel_frame(std::optional<std::uint64_t> retry, std::optional<std::uint64_t> remove,
                                       SteadyTime now) {
    // Has to come before start_waiting, which looks only at the paused flag and would start a
    // waiting job that was told to stop.
    for (TransferJob& job : jobs)
        if (job.status == JobState::Waiting && job.control->stopped.load()) {
            job.status = JobState::Stopped;
            job.status_text = "Cancelled";
        }
    if (retry) {
        auto it = std::find_if(jobs.begin(), jobs.end(), [&](const TransferJob& j) { return j.id == *retry; });
        if (it != jobs.end() && (it->status == JobState::Failed || it->status == JobState::Stopped)) {
            // Taken out before the erase, since add puts a new job at the end of the same list.
            // The retry gets a new id, and the old control block isn't carried over, as its stop
            // flag may be set.
            TransferJob old = std::move(*it);
            jobs.erase(it);
            const std::uint64_t id = add(std::move(old.items), std::move(old.destination), old.copy, true);
            find(id)->sync_plan = std::move(old.sync_plan);
        }
    }
    if (remove)
        std::erase_if(jobs, [&](const TransferJob& j) { return j.id == *remove && j.finished(); });
    start_waiting(now);
}

// On a retry, a file that looks the same at both ends is skipped without a question. With equal
// sizes, times of 1000 and 1002 count as the same, 1000 and 1003 don't; a missing time or a folder
// on either side goes on to ask_clash.
ClashChoice ask_transfer_clash(ClashAsker& asker, bool retry, const ClashFacts& facts) {
    if (retry && !facts.source_is_dir && !facts.destination_is_dir && facts.source_size == facts.destination_size &&
        facts.source_modified && facts.destination_modified &&
        std::llabs(*facts.source_modified - *facts.destination_modified) <= 2)
        return ClashChoice::Skip;  // it arrived in the earlier run
    return ask_clash(asker, facts);
}

// Used when a move is retried: what the earlier run already moved is gone from its old place and
// must not be asked for again. The order of the rest is kept.
std::vector<std::string> keep_existing_sources(const std::vector<std::string>& sources) {
    std::vector<std::string> kept;
    for (const std::string& s : sources) {
        const ItemLocation item = ItemLocation::parse(s);
        bool there = false;
        if (item.is_server()) {
            if (auto fs = connection_for(item.server())) there = (*fs)->stat(item.server().path).has_value();
        } else {
            there = item_facts(item).has_value();
        }
        if (there) kept.push_back(s);
    }
    return kept;
}

namespace {

JobReport report_of(TransferOutcome outcome) {
    JobReport r;
    r.done = std::move(outcome.done);
    r.items = std::move(outcome.changed);
    r.undo = std::move(outcome.undo);
    r.errors = std::move(outcome.errors);
    r.skipped = outcome.skipped;
    r.stopped = outcome.stopped;
    return r;
}

}  // namespace

void transfer_worker(WorkerStart start) {
    JobReport report;
    {
        // The inner block ends the lane scope before the report is sent. Once update has the
        // report it may give the same lane to another job, so this worker has to be done with it
        // by then.
        LaneScope lane(start.lane);
        std::vector<std::string> sources =
            start.retry && !start.copy ? keep_existing_sources(start.sources) : std::move(start.sources);
        ClashAsker asker{std::move(start.questions), std::nullopt, std::nullopt};
        // The earlier run may have made some of the destination folders already, so a retry starts
        // with Merge as the answer for folders.
        if (start.retry) asker.folder_answer = ClashChoice::Merge;
        const bool retry = start.retry;
        report = report_of(run_transfer(
            sources, start.destination, start.copy,
            [&](const ClashFacts& facts) { return ask_transfer_clash(asker, retry, facts); }, *start.control));
    }
    start.report.send(std::move(report));
}

void sync_worker(WorkerStart start) {
    JobReport report;
    {
        LaneScope lane(start.lane);
        static const std::vector<SyncItem> kNone;
        // A sync job keeps its left folder as its only source and its right folder as the
        // destination, as start_sync queued them.
        const std::string left = start.sources.empty() ? std::string() : start.sources.front();
        report = report_of(run_sync(left, start.destination, start.plan ? *start.plan : kNone, start.retry,
                                    *start.control));
    }
    start.report.send(std::move(report));
}

void launch_transfer_worker(WorkerStart start) {
    const bool sync = start.plan != nullptr;
    // The shared pointer keeps the closure copyable whatever WorkerStart holds. The body moves the
    // contents out, so it may run only once.
    auto body = std::make_shared<WorkerStart>(std::move(start));
    spawn_detached("vornik-xfer", [body, sync]() mutable {
        if (sync) sync_worker(std::move(*body));
        else transfer_worker(std::move(*body));
    });
}

void TransferQueue::update(TransferUpkeep& up) {
    Ops& ops = up.ops;
    // Edit notices: only the last one is shown.
    auto notices = take_edit_notices();
    edited_files = edit_sessions();
    if (!edited_files.empty() && up.repaint) up.repaint->request_after(1s);
    if (!notices.empty()) {
        ops.status = StatusMessage{notices.back().text, notices.back().problem};
        up.reload_all_tabs();
    }
    if (jobs.empty()) return;

    // A question answered: its slot goes back to its job (or is dropped
    // when the job is gone, which the worker reads as Stop).
    if (pending_question && !(ops.clash_question && ops.clash_question->waiting)) {
        std::optional<QuestionSlot> slot = std::exchange(ops.clash_question, std::nullopt);
        auto it = std::find_if(jobs.begin(), jobs.end(), [&](const TransferJob& j) { return j.id == *pending_question; });
        // Cleared only after the search, whose lambda reads the id.
        pending_question.reset();
        if (it != jobs.end()) it->question = std::move(slot);
    }

    struct Finished {
        JobReport report;
        std::string text;
        bool failed;
    };
    // Results are collected here and applied after the list has been trimmed, so each entry
    // carries its own report and text and doesn't depend on its job still being listed.
    std::vector<Finished> finished;
    for (auto& job : jobs) {
        if (job.status != JobState::Running) continue;
        Progress::sample(job, up.now);
        if (!job.report) continue;
        std::optional<JobReport> report = job.report->try_recv();
        if (!report) {
            if (!job.report->disconnected()) continue;
            // A worker that ended without a report is given an empty one with a single error, so
            // the job goes through the same steps below and ends as Failed.
            report = JobReport{};
            report->errors.push_back("The transfer stopped unexpectedly.");
        }
        job.report.reset();
        job.question.reset();
        // The worker is gone and nobody would read the answer, so its question is taken out of the
        // window, which frees it for another job.
        if (pending_question == job.id) {
            pending_question.reset();
            ops.clash_question.reset();
        }
        // Set before transfer_status_text, which reads it for the time and speed.
        if (job.started) job.elapsed = up.now - *job.started;
        // Errors win over a stop: a job that was stopped after an error is listed as Failed.
        job.status = !report->errors.empty() ? JobState::Failed
                     : report->stopped       ? JobState::Stopped
                                             : JobState::Done;
        job.errors = report->errors;
        job.status_text = transfer_status_text(job, *report);
        finished.push_back(Finished{std::move(*report), job.status_text, job.status == JobState::Failed});
    }

    // One question at a time goes to the question window.
    if (!pending_question && !ops.clash_question) {
        // The first running job in list order with a question gets the window, and its slot moves
        // there until it is answered. The other jobs' questions stay in their channels for a later
        // call.
        for (auto& job : jobs) {
            if (job.status != JobState::Running || !job.question) continue;
            if (!job.question->waiting) job.question->waiting = job.question->questions.try_recv();
            if (!job.question->waiting) continue;
            pending_question = job.id;
            ops.clash_question = std::exchange(job.question, std::nullopt);
            break;
        }
    }

    start_waiting(up.now);

    // At most kFinishedJobsKept finished jobs stay listed; waiting and
    // running ones are never removed.
    std::size_t finished_count =
        std::count_if(jobs.begin(), jobs.end(), [](const TransferJob& j) { return j.finished(); });
    // Comes after start_waiting, so jobs that failed to start are counted too. The first finished
    // job in the list goes first.
    while (finished_count > kFinishedJobsKept) {
        auto first = std::find_if(jobs.begin(), jobs.end(), [](const TransferJob& j) { return j.finished(); });
        jobs.erase(first);
        --finished_count;
    }

    for (auto& f : finished) {
        if (!f.report.undo.empty()) {
            // Marks on items that were moved follow them to their new paths.
            if (!up.marks.empty())
                for (const auto& r : f.report.undo)
                    if (r.kind == UndoEntry::Kind::Moved) up.marks.move_paths(r.path, r.to);
            ops.record_change(f.report.undo);
        }
        // When several jobs finish in one call, the last one with a text is the one the status
        // shows.
        if (!f.text.empty()) ops.status = StatusMessage{f.text, f.failed, !f.report.undo.empty() && !f.failed};
        up.reload_all_tabs();
    }

    const bool active = std::any_of(jobs.begin(), jobs.end(), [](const TransferJob& j) {
        return j.status == JobState::Waiting || j.status == JobState::Running;
    });
    // Asks for another frame while work is left, so that progress, questions and reports get
    // picked up without any input from the user.
    if (active && up.repaint) up.repaint->request_after(250ms);
}

}  // namespace quill
