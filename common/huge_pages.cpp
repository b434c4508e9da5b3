#include "common/huge_pages.h"

#include <cstdint>

#include "platform/memory_pages.h"

namespace quorin {

void adviseHugePages(void* data, size_t bytes) {
    if (bytes < kHugePagesFrom) return;
    // Only whole huge pages inside the buffer: its neighbours in the heap keep their pages.
    constexpr uintptr_t kHuge = kHugePageBytes;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHuge - 1);
    if (end > begin) os::preferHugePages(reinterpret_cast<void*>(begin), end - begin);
}

}  // namespace quorin
