#include "base/release.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdlib>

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

void reserve_thread_heap(std::size_t bytes) {
#if defined(__GLIBC__)
    // A block at or above the allocator's limit for its heaps is mapped on
    // its own, and freeing it raises that limit to its size (unless the
    // limit is fixed, as keep_little_free_memory fixes it above 32 MB); so
    // the second block, at the latest, comes from this thread's heap, which
    // grows by the whole block at once. Freed, it stays there as room.
    for (int round = 0; round < 2; ++round) {
        void* volatile block = std::malloc(bytes);
        std::free(block);
    }
#else
    (void)bytes;
#endif
}

void return_free_pages() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace quill
