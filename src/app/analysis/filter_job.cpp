#include "app/analysis/filter_job.hpp"

#include <tbb/task_arena.h>

#include <mutex>

#include "app/analysis/state.hpp"
#include "base/release.hpp"
#include "base/thread.hpp"
#include "map/tilelook.hpp"

namespace quill {
namespace {

using namespace std::chrono_literals;

constexpr auto kJobPoll = 50ms;
// While this many filter threads still run, no other starts; looked at again after kStoppingPoll.
constexpr int kMostFilterThreads = 2;
constexpr auto kStoppingPoll = 2ms;

std::atomic<int> g_threads_alive{0};

std::mutex g_hook_lock;
std::function<void(const std::atomic<bool>&)> g_walk_hook;

bool same_tree(const std::weak_ptr<const ScanNode>& kept, const std::shared_ptr<const ScanNode>& tree) {
    return tree && !kept.expired() && !kept.owner_before(tree) && !tree.owner_before(kept);
}

void launch(FilterWork& work, std::function<void()> body) {
    if (work.launch) {
        work.launch(std::move(body));
        return;
    }
    g_threads_alive.fetch_add(1);
    {
        std::lock_guard g(work.threads->lock);
        ++work.threads->running;
    }
    auto ended = [threads = work.threads] {
        g_threads_alive.fetch_sub(1);
        std::lock_guard g(threads->lock);
        --threads->running;
        threads->ended.notify_all();
    };
    try {
        spawn_detached("vornik-filter", [body = std::move(body), ended] {
            struct Alive {
                const decltype(ended)& end;
                ~Alive() { end(); }
            } alive{ended};
            body();
        });
    } catch (...) {
        // No thread: the job's channel is gone with `body`, and the next
        // frame's upkeep forgets the job.
        ended();
    }
}

// Takes a finished job's result, or forgets a job whose worker is gone.
void collect(AnalysisPage& page, bool matches_only_wanted,
             const std::function<void(std::chrono::milliseconds)>& repaint_after) {
    FilterWork& work = page.filter_work;
    if (!work.job) return;
    std::optional<FilterResult> result = work.job->reply.try_recv();
    if (!result) {
        if (work.job->reply.disconnected()) work.job.reset();
        else repaint_after(kJobPoll);
        return;
    }
    FilterJob job = std::move(*work.job);
    work.job.reset();
    work.match_count = MatchCount{job.spec, result->files, result->bytes, job.tree};
    if (result->stats) {
        work.highlight_stats = HighlightStats{job.spec, std::move(result->stats), new_record_id(), job.tree};
        return;
    }
    if (!result->reduced) return;
    if (matches_only_wanted && same_filter(job.spec, page.custom.filter) && same_tree(job.tree, page.current.tree)) {
        FilteredView view;
        view.tree = std::make_shared<const ScanNode>(std::move(result->reduced->tree));
        view.index = std::make_shared<const FilteredIndex>(std::move(result->reduced->index));
        view.spec = job.spec;
        view.exts = std::move(result->exts);
        view.id = new_record_id();
        page.install_filtered_view(std::move(view));
    } else {
        free_off_thread(std::move(*result));
    }
}

void run_filter_walk(const ScanNode& tree, const std::atomic<bool>& stop, const FilterSpec& spec, bool matches_only,
                     const Sender<FilterResult>& reply);

}  // namespace

void run_filter_job(std::shared_ptr<const ScanNode> tree, std::shared_ptr<const std::atomic<bool>> stop,
                    FilterSpec spec, bool matches_only, Sender<FilterResult> reply) {
    if (!tree || !stop) return;
    {
        std::function<void(const std::atomic<bool>&)> hook;
        {
            std::lock_guard g(g_hook_lock);
            hook = g_walk_hook;
        }
        if (hook) hook(*stop);
    }
    // While it waits for its own walk this thread runs none of a newer
    // job's pieces, so a stopped job ends as soon as its walk does.
    tbb::this_task_arena::isolate([&] { run_filter_walk(*tree, *stop, spec, matches_only, reply); });
}

namespace {

void run_filter_walk(const ScanNode& tree, const std::atomic<bool>& stop, const FilterSpec& spec, bool matches_only,
                     const Sender<FilterResult>& reply) {
    FilterResult out;
    if (matches_only) {
        std::optional<ReducedTree> reduced = reduced_tree(tree, spec, stop);
        if (!reduced) return;
        out.files = reduced->tree.files;
        out.bytes = reduced->tree.size;
        out.exts = extension_stats(reduced->tree);
        out.reduced = std::move(reduced);
    } else {
        std::optional<MatchStats> stats = match_stats(tree, spec, stop);
        if (!stats) return;
        out.files = stats->root.count;
        out.bytes = stats->root.bytes;
        out.stats = std::make_shared<const MatchStats>(std::move(*stats));
    }
    // A result finished after the stop is dropped here, as is one whose
    // receiver is gone (by the send).
    if (stop.load()) return;
    reply.send(std::move(out));
}

}  // namespace

FilterWork::~FilterWork() {
    if (job) job->stop->store(true);
    if (!threads) return;
    // Older jobs were stopped when they were superseded; every walk looks at
    // its flag often, so this wait is short.
    std::unique_lock g(threads->lock);
    threads->ended.wait(g, [&] { return threads->running == 0; });
}

int filter_threads_alive() { return g_threads_alive.load(); }

void set_filter_walk_hook(std::function<void(const std::atomic<bool>& stop)> hook) {
    std::lock_guard g(g_hook_lock);
    g_walk_hook = std::move(hook);
}

bool count_current(const AnalysisPage& page, const FilterSpec& spec) {
    const auto& c = page.filter_work.match_count;
    return c && same_filter(c->spec, spec) && same_tree(c->tree, page.current.tree);
}

bool highlight_current(const AnalysisPage& page, const FilterSpec& spec) {
    const auto& h = page.filter_work.highlight_stats;
    return h && same_filter(h->spec, spec) && same_tree(h->tree, page.current.tree);
}

bool view_current(const AnalysisPage& page, const FilterSpec& spec) {
    return page.view.filtered && page.view.filtered->tree && same_filter(page.view.filtered->spec, spec);
}

bool filter_pending(const AnalysisPage& page) {
    return page.filter_work.job.has_value() || page.custom.edited_at.has_value();
}

void filter_upkeep(AnalysisPage& page, FilterClock::time_point now,
                   const std::function<void(std::chrono::milliseconds)>& repaint_after) {
    // The typing delay runs with or without a tree.
    if (auto wait = run_typing_delay(page.custom, now)) repaint_after(*wait);
    if (!page.current.tree) return;
    FilterWork& work = page.filter_work;
    const FilterSpec& spec = page.custom.filter;
    const bool active = filter_spec_active(spec);
    const bool only = active && page.custom.prefs.mode == FilterMode::Only;
    collect(page, only, repaint_after);
    if (!only && page.view.filtered) page.install_filtered_view(std::nullopt);
    auto stop_job = [&] {
        if (!work.job) return;
        work.job->stop->store(true);
        work.job.reset();  // its result, should it still come, goes nowhere
    };
    if (!active) {
        stop_job();
        return;
    }
    // What is missing, and the kind of job that supplies it.
    bool matches_only = false;
    if (only) {
        if (view_current(page, spec)) {
            if (count_current(page, spec)) return;
        } else {
            matches_only = true;
        }
    } else if (highlight_current(page, spec)) {
        return;
    }
    if (work.job && work.job->matches_only == matches_only && same_filter(work.job->spec, spec) &&
        same_tree(work.job->tree, page.current.tree))
        return;  // the job already running will deliver
    stop_job();
    // Stopped walks end within moments; until one has, a new one waits, so
    // that quick changes never pile up threads.
    if (!work.launch && filter_threads_alive() >= kMostFilterThreads) {
        repaint_after(kStoppingPoll);
        return;
    }
    auto [tx, rx] = make_channel<FilterResult>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    work.job = FilterJob{std::move(rx), stop, spec, matches_only, page.current.tree};
    launch(work, [tree = page.current.tree, stop, spec, matches_only, tx = std::move(tx)]() mutable {
        run_filter_job(std::move(tree), std::move(stop), std::move(spec), matches_only, std::move(tx));
    });
    repaint_after(kJobPoll);
}

}  // namespace quill
