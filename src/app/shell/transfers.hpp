#pragma once
// The transfer queue's upkeep, run once a frame: edit notices, progress
// samples, reports of finished jobs turned into status texts, status
// messages and Undo entries, one name-clash question at a time lent to the
// question window, waiting jobs started, the finished jobs kept bounded.
//
// The queue's panel and workers come with the remote transfers; until then
// `TransferQueue::start_waiting` only marks jobs as running (their workers
// are started by whoever queued them), and the edit notices are a
// process-wide list. Moves and renames carry the items' colour marks along.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fsys/remote/edit.hpp"  // the notices and files of server edits
#include "app/commands/fileops.hpp"
#include "base/channel.hpp"
#include "base/repaint.hpp"
#include "fsys/marks.hpp"

namespace quill {

using SteadyTime = std::chrono::steady_clock::time_point;

enum class JobStatus : std::uint8_t { Waiting = 0, Running = 1, Done = 2, Failed = 3, Stopped = 4 };

// What a job's worker sends when it ends.
struct JobReport {
    std::vector<std::string> done;
    std::vector<std::string> items;
    std::vector<UndoEntry> undo;
    std::vector<std::string> errors;
    std::uint64_t skipped = 0;
    bool stopped = false;
};

struct TransferJob {
    std::optional<QuestionSlot> question;
    std::optional<Receiver<JobReport>> report;
    std::vector<std::string> items;
    std::string destination;
    std::string status_text;
    std::vector<std::string> errors;
    std::deque<std::pair<SteadyTime, std::uint64_t>> samples;
    std::optional<SteadyTime> started;
    std::optional<std::chrono::nanoseconds> elapsed;
    std::shared_ptr<TransferControl> control = std::make_shared<TransferControl>();
    std::uint64_t id = 0;
    std::optional<std::size_t> sync_plan;  // a sync's number of actions
    bool copy = true;
    JobStatus status = JobStatus::Waiting;
    bool finished() const { return status >= JobStatus::Done; }
};

struct Progress {
    // Adds (now, bytes done); a paused job's ring is emptied instead.
    static void sample(TransferJob& job, SteadyTime now);
};

// "Copy x.txt to /dest", "Move 3 items to /dest", "Sync 2 items: /a and /b".
std::string transfer_job_summary(const TransferJob& job);
// "{size}/s".
std::string speed_text(double bytes_per_second);
// The status text of a finished job from its report.
std::string transfer_status_text(const TransferJob& job, const JobReport& report);


inline constexpr std::size_t kFinishedJobsKept = 100;

// What the upkeep changes outside the queue.
struct TransferUpkeep {
    Ops& ops;
    Marks& marks;
    std::function<void()> reload_all_tabs;
    Repainter* repaint = nullptr;
    SteadyTime now{};
};

struct TransferQueue {
    std::vector<TransferJob> jobs;
    std::size_t at_once = 2;  // the "At once" limit
    std::optional<std::uint64_t> pending_question;
    std::vector<std::string> edited_files;  // copy for the Transfers panel

    void start_waiting(SteadyTime now);
    void update(TransferUpkeep& up);
};

}  // namespace quill
