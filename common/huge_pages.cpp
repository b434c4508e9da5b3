#include "common/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace quorin {

namespace {
constexpr uintptr_t kHugePage = 2u << 20;
constexpr size_t kSmallestAdvised = 4u << 20;
}  // namespace

void adviseHugePages(void* data, size_t bytes) {
    if (bytes < kSmallestAdvised) return;
    // Only whole huge pages inside the buffer: its neighbours in the heap keep their pages.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHugePage - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace quorin
