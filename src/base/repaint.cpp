/*
 * Passes one wake-up on to the window's repainter and swallows the rest while g_pending is set,
 * until interface_wake_taken clears it.
 */
#include "base/repaint.hpp"

#include <atomic>
#include <mutex>

namespace quill {

namespace {
std::mutex g_lock;
std::shared_ptr<Repainter> g_wake;  // under g_lock
std::atomic<bool> g_pending{false};
}  // namespace

void set_interface_wake(std::shared_ptr<Repainter> wake) {
    std::lock_guard guard(g_lock);
    g_wake = std::move(wake);
    g_pending = false;
}

void wake_interface() {
    if (g_pending.exchange(true)) return;
    std::shared_ptr<Repainter> wake;
    {
        // The copy keeps the repainter alive while request runs outside the lock.
        std::lock_guard guard(g_lock);
        wake = g_wake;
    }
    if (wake) wake->request();
    else g_pending = false;
}

void interface_wake_taken() { g_pending = false; }

}  // namespace quill
