#pragma once

// An allocator for arrays that are filled right after they are sized: scene files and mesh
// arrays. Growing a vector with it leaves the new elements unset, so an array that a read
// fills is not cleared first (for a large scene, clearing costs as much as the read), and a
// large array is a large block (see large_blocks.h).

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

#include "common/huge_pages.h"
#include "common/large_blocks.h"

namespace quorin {

template <class T>
struct NoInitAllocator {
    using value_type = T;

    NoInitAllocator() = default;
    template <class U>
    NoInitAllocator(const NoInitAllocator<U>&) noexcept {}

    T* allocate(size_t n) {
        if (n > max_size()) throw std::bad_array_new_length();
        const size_t bytes = n * sizeof(T);
        if (bytes < kLargeBlockFrom) return std::allocator<T>().allocate(n);
        return static_cast<T*>(allocateLargeBlock(bytes));
    }
    void deallocate(T* p, size_t n) noexcept {
        const size_t bytes = n * sizeof(T);
        if (bytes < kLargeBlockFrom) std::allocator<T>().deallocate(p, n);
        else freeLargeBlock(p, bytes);
    }
    static constexpr size_t max_size() noexcept { return size_t(-1) / 2 / sizeof(T); }

    // Default-initialisation: nothing for numbers.
    template <class U>
    void construct(U* p) noexcept(noexcept(::new (static_cast<void*>(p)) U)) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    template <class U>
    bool operator==(const NoInitAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace quorin
