// Page mappings on POSIX: anonymous mmap, and madvise for transparent huge pages.

#include <sys/mman.h>

#include <cstdint>

#include "platform/memory_pages.h"

namespace quorin::os {

void* mapPages(size_t bytes) {
    void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return mapped == MAP_FAILED ? nullptr : mapped;
}

void* mapAlignedPages(size_t bytes, size_t alignment) {
    // Map one alignment more than needed, then cut the mapping down to an aligned block.
    const size_t span = bytes + alignment;
    if (span < bytes) return nullptr;
    auto* first = static_cast<uint8_t*>(mapPages(span));
    if (!first) return nullptr;
    auto* block =
        reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(first) + alignment - 1) & ~uintptr_t(alignment - 1));
    const size_t head = size_t(block - first);
    if (head > 0) ::munmap(first, head);
    if (span - head > bytes) ::munmap(block + bytes, span - head - bytes);
    return block;
}

void unmapPages(void* begin, size_t bytes) { ::munmap(begin, bytes); }

void preferHugePages(void* begin, size_t bytes) { ::madvise(begin, bytes, MADV_HUGEPAGE); }

}  // namespace quorin::os
