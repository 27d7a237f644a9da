#include "base/release.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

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

void keep_little_free_memory() {
#if defined(__GLIBC__)
    // Fixed thresholds: what a heap holds free at its end beyond 1 MB goes
    // back; blocks below 32 MB (the most the allocator would raise the limit
    // to by itself) come from the heaps, so a block used again costs no
    // fresh pages.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 20);
    // Without a bound the allocator makes a new heap for each thread that
    // finds the others busy, up to eight per core; a scan's or map's workers
    // then leave the freed memory of a finished tree spread over dozens of
    // part-filled heaps that give little back.
    mallopt(M_ARENA_MAX, kAllocatorHeaps);
#endif
}

void return_free_pages() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace quill
