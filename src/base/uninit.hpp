#pragma once
// Vectors whose new elements are left as they come when they are grown by
// resize, for large buffers that are written in full right after (frames of
// many megabytes): clearing them first would be one more pass over the
// memory, made on one thread before the work that fills it on all cores.
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace quill {

template <class T, class Base = std::allocator<T>>
struct UninitAllocator : Base {
    using Base::Base;
    template <class U>
    struct rebind {
        using other = UninitAllocator<U, typename std::allocator_traits<Base>::template rebind_alloc<U>>;
    };
    // Default construction (resize) leaves a trivial value unwritten.
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        std::allocator_traits<Base>::construct(static_cast<Base&>(*this), p, std::forward<Args>(args)...);
    }
};

template <class T>
using UninitVector = std::vector<T, UninitAllocator<T>>;

}  // namespace quill
