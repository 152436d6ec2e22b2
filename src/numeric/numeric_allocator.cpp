/*
 * Hands out raw storage for NumericAllocator. Requests under kLargeBlock go to the global operator
 * new. Larger ones go to aligned_alloc at kHugePage alignment, with a huge-page hint on Linux.
 * deallocateNumeric picks the matching release by the same size test.
 */
#include "numeric/numeric_allocator.h"

#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace numeric {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kLargeBlock = std::size_t{4} << 20;

}  // namespace

void* allocateNumeric(std::size_t bytes) {
    if (bytes < kLargeBlock) {
        return ::operator new(bytes);
    }
    // aligned_alloc needs a size that is a multiple of the alignment; for example, 5 MiB rounds up
    // to 6 MiB.
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    ::madvise(p, rounded, MADV_HUGEPAGE);  // a hint; refusal is harmless
#endif
    return p;
}

void deallocateNumeric(void* p, std::size_t bytes) noexcept {
    if (p == nullptr) {
        return;
    }
    // The caller must pass the size it allocated, so that both calls take the same branch.
    if (bytes < kLargeBlock) {
        ::operator delete(p);
    } else {
        std::free(p);
    }
}

}  // namespace numeric
