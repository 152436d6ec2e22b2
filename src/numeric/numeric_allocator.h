// Allocator for large arrays of numbers that their producer fills completely.
//
// - Elements of trivially copyable types are not initialised when a vector
//   grows (resize, the size constructor): the producer writes them anyway,
//   and zeroing a gigabyte first would double the cost.
// - Blocks of 4 MiB and more are aligned to 2 MiB and offered to the kernel
//   for transparent huge pages, which makes first touch several times cheaper.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace numeric {

void* allocateNumeric(std::size_t bytes);
void deallocateNumeric(void* p, std::size_t bytes) noexcept;

template <class T>
class NumericAllocator {
  public:
    using value_type = T;

    NumericAllocator() = default;
    template <class U>
    NumericAllocator(const NumericAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        return static_cast<T*>(allocateNumeric(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { deallocateNumeric(p, n * sizeof(T)); }

    // Value-less construction of an implicit-lifetime type leaves the bytes
    // as they are (the allocation already holds such objects).
    template <class U>
    requires std::is_trivially_copyable_v<U> && std::is_trivially_destructible_v<U>
    void construct(U*) noexcept {}

    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    template <class U>
    bool operator==(const NumericAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace numeric
