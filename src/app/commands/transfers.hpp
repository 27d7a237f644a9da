#pragma once
// The transfer queue: copies, moves and syncs with a server run as
// background jobs, each on a worker thread and a server connection (lane)
// of its own, at most "At once" of them together. Its upkeep runs once a
// frame: edit notices, progress samples, reports of finished jobs turned
// into status texts, status messages and Undo entries, one name-clash
// question at a time lent to the question window, waiting jobs started, the
// finished jobs kept bounded. Moves and renames carry the items' colour
// marks along.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/fileop_jobs.hpp"
#include "fsys/remote/edit.hpp"  // the notices and files of server edits
#include "app/commands/fileops.hpp"
#include "base/channel.hpp"
#include "base/repaint.hpp"
#include "fsys/compare.hpp"
#include "fsys/marks.hpp"
#include "saved/panels.hpp"

namespace quill {

using SteadyTime = std::chrono::steady_clock::time_point;

enum class JobState : std::uint8_t { Waiting = 0, Running = 1, Done = 2, Failed = 3, Stopped = 4 };

// A sync plan shared between the Compare Folders window and its job.
using SharedSyncPlan = std::shared_ptr<const std::vector<SyncItem>>;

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
    std::vector<std::string> items;  // the sources; a sync's left folder
    std::string destination;         // a sync's right folder
    std::string status_text;         // the finished message
    std::vector<std::string> errors;
    std::deque<std::pair<SteadyTime, std::uint64_t>> samples;
    std::optional<SteadyTime> started;
    std::optional<std::chrono::nanoseconds> elapsed;
    std::shared_ptr<TransferControl> control = std::make_shared<TransferControl>();
    std::uint64_t id = 0;
    SharedSyncPlan sync_plan;  // sync jobs only
    bool copy = true;
    bool retry = false;
    JobState status = JobState::Waiting;
    std::uint8_t lane = 0;  // 1 to 8 while running
    bool finished() const { return status >= JobState::Done; }
    bool active() const { return !finished(); }
};

struct Progress {
    // Adds (now, bytes done); a paused job's ring is emptied instead.
    static void sample(TransferJob& job, SteadyTime now);
    // Seconds left at the current speed, once the samples span half a
    // second and more than a byte a second arrives.
    static std::optional<std::chrono::nanoseconds> eta(const TransferJob& job);
};
// Bytes a second over the samples, once they span half a second.
std::optional<double> job_speed(const TransferJob& job);

// "Copy x.txt to /dest", "Move 3 items to /dest", "Sync 2 items: /a and /b".
std::string transfer_job_summary(const TransferJob& job);
// "{size}/s".
std::string speed_text(double bytes_per_second);
// The status text of a finished job from its report.
std::string transfer_status_text(const TransferJob& job, const JobReport& report);

// A server file being edited through a local copy, as the Transfers panel
// lists it.
using EditedFile = EditSessionSummary;

inline constexpr std::size_t kFinishedJobsKept = 100;

// What the upkeep changes outside the queue.
struct TransferUpkeep {
    Ops& ops;
    Marks& marks;
    std::function<void()> reload_all_tabs;
    Repainter* repaint = nullptr;
    SteadyTime now{};
};

// What a started job's worker is given.
struct WorkerStart {
    Sender<ClashQuestion> questions;
    Sender<JobReport> report;
    std::vector<std::string> sources;
    std::string destination;
    SharedSyncPlan plan;
    std::shared_ptr<TransferControl> control;
    bool retry = false;
    bool copy = true;
    std::uint8_t lane = 1;
};
// Starts a worker that runs the job and sends its report; throws
// std::system_error when the system refuses a thread.
using WorkerLauncher = std::function<void(WorkerStart)>;
// The real one: a "vornik-xfer" thread running `transfer_worker` or
// `sync_worker`.
void launch_transfer_worker(WorkerStart start);
void transfer_worker(WorkerStart start);
void sync_worker(WorkerStart start);

// The clash callback a transfer worker gives the engine: on a retry, files
// that already arrived (same size, times within 2 s) are skipped unasked
// and folders merge; otherwise the copy's own rules (answers for all kept
// for the rest of the job, an unanswered question stops it).
ClashChoice ask_transfer_clash(ClashAsker& asker, bool retry, const ClashFacts& facts);
// The sources of a retried move that are still there.
std::vector<std::string> keep_existing_sources(const std::vector<std::string>& sources);

struct TransferQueue {
    std::vector<TransferJob> jobs;
    std::optional<std::uint64_t> pending_question;  // the job whose question the window shows
    std::vector<EditedFile> edited_files;           // copy for the Transfers panel
    std::uint64_t next_id = 0;
    std::optional<TransferPrefs> prefs;  // set on first use from the desk's saved values
    bool open = false;                   // the panel shows
    WorkerLauncher launcher;             // empty: launch_transfer_worker

    // Appends a waiting job; gives its id.
    std::uint64_t add(std::vector<std::string> sources, std::string destination, bool copy, bool retry);
    TransferJob* find(std::uint64_t id);
    // 2 before first use, else the saved value within 1 to 8.
    std::size_t at_once_limit() const;
    void start_waiting(SteadyTime now);
    void update(TransferUpkeep& up);
    // The panel's end of frame: cancelled waiting jobs become Stopped,
    // a Retry and a Remove are carried out, waiting jobs start.
    void finish_panel_frame(std::optional<std::uint64_t> retry, std::optional<std::uint64_t> remove, SteadyTime now);
};

}  // namespace quill
