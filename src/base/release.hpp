#pragma once
// Letting go of a large value (a tree of millions of nodes, its lists and
// indexes) takes a while. These hand it to a short-lived thread of its own so
// that the caller, usually the interface thread, goes on at once.
#include <cstddef>
#include <memory>
#include <utility>

namespace quill {

// Destroys what `holder` owns on a new, unnamed, detached thread; on the
// calling thread only when no thread can be started.
void free_off_thread_erased(std::shared_ptr<const void> holder);

// Moves `value` to a new, unnamed, detached thread that destroys it; on the
// calling thread only when no thread can be started.
template <class T>
void free_off_thread(T value) {
    free_off_thread_erased(std::make_shared<const T>(std::move(value)));
}

// Hands the allocator's free pages back to the system. The allocator keeps
// freed memory for reuse and on its own gives back only what lies at the
// end of its heaps. After a tree of millions of entries was freed this
// takes up to a tenth of a second: never on the interface thread.
void return_free_pages();

// How many heaps the allocator keeps for all threads together once
// keep_little_free_memory is in force.
inline constexpr int kAllocatorHeaps = 4;

// Makes the allocator give freed memory at the end of each of its heaps back
// to the system at once rather than keep megabytes of it per thread for
// reuse, and share kAllocatorHeaps heaps among all threads rather than make
// one per thread (up to eight per core). For the window, whose trees and
// tiles are built and let go on many worker threads; it stays in force for
// the whole process and is best set before other threads start.
void keep_little_free_memory();

// Gives the calling thread's heap at least `bytes` of room at its end in one
// step, for a thread about to allocate that much in many small blocks: the
// allocator otherwise grows a thread's heap a page at a time, a system call
// each, which for a scan of a million files is some 20,000 calls. The room
// stays the heap's; pages are only made resident as they are written.
void reserve_thread_heap(std::size_t bytes);

// A shared pointer travels as it is: its target goes with the last holder.
template <class T>
void free_off_thread(std::shared_ptr<T> value) {
    free_off_thread_erased(std::shared_ptr<const void>(std::move(value)));
}

}  // namespace quill
