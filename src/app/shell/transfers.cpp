/*
 * Carries the transfer queue through one frame and words its results. TransferQueue::update is the
 * entry point: it moves name-clash questions between jobs and Ops, takes reports from the workers'
 * channels, starts waiting jobs, trims the list, and only then applies marks, undo and status
 * messages. Workers share just a job's control, its report channel and its question slot with this
 * code, and each is polled without waiting. The text functions read a job and change nothing, so
 * elapsed and the byte count must be in place before they run.
 */
#include "app/shell/transfers.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include <fmt/format.h>

#include "app/shell/drop.hpp"
#include "app/shell/format.hpp"

namespace quill {

using namespace std::chrono_literals;

namespace {

std::string display(const std::string& path) { return path_lossy_string(std::string_view(path)); }

}  // namespace

// Keeps about five seconds of progress. At least two points stay even when older, so a span can
// still be measured: with samples at 0 s, 3 s and 6 s the first goes and 3 s and 6 s remain.
// Clearing on pause keeps the idle time out of that span after resuming.
void Progress::sample(TransferJob& job, SteadyTime now) {
    if (job.control->paused.load()) {
        job.samples.clear();
        return;
    }
    job.samples.emplace_back(now, job.control->bytes_done.load());
    while (job.samples.size() > 2 && now - job.samples.front().first > 5s) job.samples.pop_front();
}

std::string transfer_job_summary(const TransferJob& job) {
    // A sync has two sides, the first item and the destination, and its count is the number of
    // planned actions, not items.size().
    if (job.sync_plan) {
        const std::string left = job.items.empty() ? std::string() : display(job.items.front());
        return fmt::format("Sync {} item{}: {} and {}", *job.sync_plan, *job.sync_plan == 1 ? "" : "s", left,
                           display(job.destination));
    }
    return fmt::format("{} {} to {}", job.copy ? "Copy" : "Move", items_label(job.items), display(job.destination));
}

std::string speed_text(double bytes_per_second) {
    std::uint64_t whole = 0;
    // Converting a negative, NaN or too large double to an integer is undefined, so those cases
    // are settled before the cast. The upper bound rounds to 2^64 as a double, hence >= and not >.
    if (std::isnan(bytes_per_second) || bytes_per_second <= 0) whole = 0;
    else if (bytes_per_second >= 18446744073709551615.0) whole = std::numeric_limits<std::uint64_t>::max();
    else whole = static_cast<std::uint64_t>(bytes_per_second);
    return format_size(whole) + "/s";
}

std::string transfer_status_text(const TransferJob& job, const JobReport& report) {
    // Errors replace the whole result: counts, skips and speed are left out, and the text is the
    // job's summary followed by the errors joined with spaces.
    if (!report.errors.empty()) {
        std::string joined;
        for (const auto& e : report.errors) joined += (joined.empty() ? "" : " ") + e;
        return fmt::format("{}: {}", transfer_job_summary(job), joined);
    }
    // Built up in parts, each adding "; " only after earlier text. A copy with 3 done, 1 skipped
    // and then stopped gives "Copied 3 items to /dest; 1 item skipped; stopped". It stays empty
    // when nothing was done, skipped, stopped or transferred.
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
        // The speed uses fractional seconds with a floor of 1 ms, so an instant job does not
        // divide by zero; the duration shown is cut to whole seconds.
        const double seconds = std::max(std::chrono::duration<double>(*job.elapsed).count(), 0.001);
        const auto whole = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(*job.elapsed).count());
        text += fmt::format(" ({} in {}, {})", format_size(bytes), duration_text(whole), speed_text(bytes / seconds));
    }
    return text;
}

// Fills free places in list order. With at_once 2, one job running and three waiting, only the
// first waiting job starts. A limit lowered below the running count stops nothing; it just lets no
// new job start.
void TransferQueue::start_waiting(SteadyTime now) {
    std::size_t running = std::count_if(jobs.begin(), jobs.end(), [](const TransferJob& j) {
        return j.status == JobStatus::Running;
    });
    for (auto& job : jobs) {
        if (running >= at_once) break;
        if (job.status != JobStatus::Waiting) continue;
        job.status = JobStatus::Running;
        job.started = now;
        ++running;
    }
}

// Runs the steps in a fixed order: reports are taken before start_waiting, so a place freed this
// frame is filled this frame, and the effects on Ops come last, from copies that no longer depend
// on the job list.
void TransferQueue::update(TransferUpkeep& up) {
    Ops& ops = up.ops;
    // Edit notices: only the last one is shown.
    auto notices = take_edit_notices();
    // Rebuilt before the early return for an empty queue, because server edits go on without any
    // transfer job.
    edited_files.clear();
    for (const EditSessionSummary& s : edit_sessions()) edited_files.push_back(s.server_path);
    if (!edited_files.empty() && up.repaint) up.repaint->request_after(1s);
    if (!notices.empty()) {
        ops.status = StatusMessage{notices.back().text, notices.back().problem};
        up.reload_all_tabs();
    }
    if (jobs.empty()) return;

    // A question answered: its slot goes back to its job (or is dropped
    // when the job is gone, which the worker reads as Stop).
    if (pending_question && !(ops.clash_question && ops.clash_question->waiting)) {
        // The exchange empties the window's slot, which lets the next question be lent further
        // down in the same frame.
        std::optional<QuestionSlot> slot = std::exchange(ops.clash_question, std::nullopt);
        auto it = std::find_if(jobs.begin(), jobs.end(), [&](const TransferJob& j) { return j.id == *pending_question; });
        pending_question.reset();
        if (it != jobs.end()) it->question = std::move(slot);
    }

    // Holds what a report still has to cause. The trimming below may erase the very job it came
    // from, so nothing here refers back to the list.
    struct Finished {
        JobReport report;
        std::string text;
        bool failed;
    };
    std::vector<Finished> finished;
    for (auto& job : jobs) {
        if (job.status != JobStatus::Running) continue;
        Progress::sample(job, up.now);
        if (!job.report) continue;
        std::optional<JobReport> report = job.report->try_recv();
        if (!report) {
            // No report yet is normal while the worker lives. Once its end of the channel is gone
            // none will come, so a failure report is made up; otherwise the job would hold its
            // running place for good.
            if (!job.report->disconnected()) continue;
            report = JobReport{};
            report->errors.push_back("The transfer stopped unexpectedly.");
        }
        job.report.reset();
        job.question.reset();
        // The worker has ended, so its question needs no answer; it is taken from the window to
        // make room for another job's.
        if (pending_question == job.id) {
            pending_question.reset();
            ops.clash_question.reset();
        }
        // Must precede transfer_status_text, which adds size, time and speed only when elapsed is
        // set.
        if (job.started) job.elapsed = up.now - *job.started;
        job.status = !report->errors.empty() ? JobStatus::Failed
                     : report->stopped       ? JobStatus::Stopped
                                             : JobStatus::Done;
        job.errors = report->errors;
        job.status_text = transfer_status_text(job, *report);
        finished.push_back(Finished{std::move(*report), job.status_text, job.status == JobStatus::Failed});
    }

    // One question at a time goes to the question window.
    if (!pending_question && !ops.clash_question) {
        for (auto& job : jobs) {
            if (job.status != JobStatus::Running || !job.question) continue;
            // A received question stays in the slot until lent. The loop ends at the first one
            // found, so earlier jobs in the list are asked about first.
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
    while (finished_count > kFinishedJobsKept) {
        // The first finished job in list order goes, which need not be the one that finished
        // first.
        auto first = std::find_if(jobs.begin(), jobs.end(), [](const TransferJob& j) { return j.finished(); });
        jobs.erase(first);
        --finished_count;
    }

    for (auto& f : finished) {
        if (!f.report.undo.empty()) {
            if (!up.marks.empty())
                for (const auto& r : f.report.undo)
                    if (r.kind == UndoEntry::Kind::Moved) up.marks.move_paths(r.path, r.to);
            // Changes are recorded even for a failed job, since part of its work may be done; only
            // the offer to undo depends on success. Marks follow Moved entries alone, as a copy
            // leaves the original where it was.
            ops.record_change(f.report.undo);
            ops.offer_undo = !f.failed;
        }
        // An empty text leaves the earlier message standing; with several jobs finished in one
        // frame, the last one's text remains.
        if (!f.text.empty()) ops.status = StatusMessage{f.text, f.failed};
        up.reload_all_tabs();
    }

    const bool active = std::any_of(jobs.begin(), jobs.end(), [](const TransferJob& j) {
        return j.status == JobStatus::Waiting || j.status == JobStatus::Running;
    });
    // Progress arrives from workers without any input event, so another frame is asked for while a
    // job waits or runs.
    if (active && up.repaint) up.repaint->request_after(250ms);
}

}  // namespace quill
