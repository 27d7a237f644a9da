#include "base/release.hpp"

#include "base/thread.hpp"

namespace quill {

void free_off_thread_erased(std::shared_ptr<const void> holder) {
    if (!holder) return;
    try {
        spawn_detached("", [held = std::move(holder)]() mutable { held.reset(); });
    } catch (...) {
        // No thread could start: the value went with the failed start, here.
    }
}

}  // namespace quill
