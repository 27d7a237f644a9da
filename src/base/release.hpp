#pragma once
// Letting go of a large value (a tree of millions of nodes, its lists and
// indexes) takes a while. These hand it to a short-lived thread of its own so
// that the caller, usually the interface thread, goes on at once.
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

// A shared pointer travels as it is: its target goes with the last holder.
template <class T>
void free_off_thread(std::shared_ptr<T> value) {
    free_off_thread_erased(std::shared_ptr<const void>(std::move(value)));
}

}  // namespace quill
