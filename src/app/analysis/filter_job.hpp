#pragma once
// The background filter job and the upkeep that keeps it in step with the
// filter in force: the counting walk of Highlight, the reduced tree of Show
// matches only, their results kept with the filter (and the tree) they were
// made for, and one job at a time, stopped through its flag when a newer
// filter wants another.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/analysis/custom.hpp"
#include "base/channel.hpp"
#include "scan/filter.hpp"
#include "scan/scan.hpp"

namespace quill {

struct AnalysisPage;

// What a job sends: the matching files' number and bytes, and either the
// Highlight statistics (a counting job) or the reduced tree with its
// extension totals (a matches-only job).
struct FilterResult {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    std::shared_ptr<const MatchStats> stats;  // counting
    std::optional<ReducedTree> reduced;       // matches only
    std::vector<ExtStat> exts;                // of the reduced tree
};

// The running job as the interface keeps it.
struct FilterJob {
    Receiver<FilterResult> reply;
    std::shared_ptr<std::atomic<bool>> stop;
    FilterSpec spec;
    bool matches_only = false;
    std::weak_ptr<const ScanNode> tree;  // the tree it walks
};

// The last count, with the filter and tree it was made for.
struct MatchCount {
    FilterSpec spec;
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    std::weak_ptr<const ScanNode> tree;
};

// The last Highlight result: the match set the map dims by, its filter, tree
// and a number no other result gets in this run.
struct HighlightStats {
    FilterSpec spec;
    std::shared_ptr<const MatchStats> stats;
    std::uint64_t id = 0;
    std::weak_ptr<const ScanNode> tree;
};

// Runs a job's body; the default is a detached thread named "vornik-filter".
using FilterJobLauncher = std::function<void(std::function<void()>)>;

// The threads a FilterWork started that have not ended yet.
struct FilterThreads {
    std::mutex lock;
    std::condition_variable ended;
    int running = 0;
};

// A page's filter work. When it goes it stops its job and waits for the
// threads it started: their walks run on the process's shared task pool,
// which must not be torn down under them.
struct FilterWork {
    std::optional<FilterJob> job;
    std::optional<MatchCount> match_count;
    std::optional<HighlightStats> highlight_stats;
    FilterJobLauncher launch;  // empty: a thread of its own
    std::shared_ptr<FilterThreads> threads = std::make_shared<FilterThreads>();

    FilterWork() = default;
    FilterWork(const FilterWork&) = delete;
    FilterWork& operator=(const FilterWork&) = delete;
    ~FilterWork();
};

// The body of the filter thread: the reduced tree (matches only) or the
// match statistics of the tree under the filter; nothing is sent when the
// walk was stopped or the stop flag is set by its end.
void run_filter_job(std::shared_ptr<const ScanNode> tree, std::shared_ptr<const std::atomic<bool>> stop,
                    FilterSpec spec, bool matches_only, Sender<FilterResult> reply);

// Filter threads started by the default launcher that have not ended yet.
int filter_threads_alive();

// The moment where a test makes a race happen: called on the job's thread
// just before its walk starts, with the job's stop flag. Empty: nothing.
void set_filter_walk_hook(std::function<void(const std::atomic<bool>& stop)> hook);

// The count and match set are for this filter on the analysis now shown.
bool count_current(const AnalysisPage& page, const FilterSpec& spec);
bool highlight_current(const AnalysisPage& page, const FilterSpec& spec);
// The installed filtered view was built for this filter.
bool view_current(const AnalysisPage& page, const FilterSpec& spec);
// A job runs or an edit of the Custom box waits to be applied.
bool filter_pending(const AnalysisPage& page);

// Once per frame: applies a Custom edit once the typing delay has passed,
// collects a finished job, removes a filtered view no longer wanted and
// starts the job the filter in force still needs, stopping an older one.
// `repaint_after` is asked for the next frame the upkeep needs.
void filter_upkeep(AnalysisPage& page, FilterClock::time_point now,
                   const std::function<void(std::chrono::milliseconds)>& repaint_after);

}  // namespace quill
