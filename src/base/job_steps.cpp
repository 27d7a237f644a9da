/*
 * Keeps one process-wide hook behind a lock, with an atomic flag beside it so that steps skip the
 * lock when none is set.
 */
#include "base/job_steps.hpp"

#include <atomic>
#include <memory>
#include <mutex>

namespace quill {

namespace {
std::atomic<bool> g_hooked{false};
std::mutex g_lock;
std::shared_ptr<const std::function<void(JobStep)>> g_hook;
}  // namespace

void set_job_step_hook(std::function<void(JobStep)> hook) {
    std::lock_guard guard(g_lock);
    g_hook = hook ? std::make_shared<const std::function<void(JobStep)>>(std::move(hook)) : nullptr;
    g_hooked.store(g_hook != nullptr);
}

void job_step(JobStep step) {
    if (!g_hooked.load(std::memory_order_relaxed)) return;
    std::shared_ptr<const std::function<void(JobStep)>> hook;
    {
        // The copy keeps the hook alive if another thread replaces it mid-call, and the call
        // itself runs unlocked.
        std::lock_guard guard(g_lock);
        hook = g_hook;
    }
    if (hook) (*hook)(step);
}

}  // namespace quill
