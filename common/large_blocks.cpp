/*
 * Maps each large array on its own and, while a reuse scope is alive, holds freed blocks for later
 * requests. An allocation looks through the held blocks first and maps a new one only when none is
 * big enough; a free either adds to them or unmaps. The scope count and the list share one mutex,
 * so a block cannot be added after the last scope has emptied the list.
 */
#include "common/large_blocks.h"

#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include "common/huge_pages.h"
#include "platform/memory_pages.h"

namespace quorin {

namespace {

constexpr size_t kPageBytes = 4096;

// Rounds up to whole pages: 4097 becomes 8192. Sizes near the top of the range wrap to a small
// number, which allocateLargeBlock detects.
size_t mappedBytes(size_t bytes) { return (bytes + kPageBytes - 1) & ~(kPageBytes - 1); }

struct KeptBlock {
    uint8_t* data;
    size_t bytes;  // mapped
};

std::mutex g_mutex;
int g_reuseScopes = 0;          // guarded by g_mutex
std::vector<KeptBlock> g_kept;  // guarded by g_mutex

// The smallest kept block of at least `bytes` mapped bytes, cut down to them; null if none.
uint8_t* takeKeptBlock(size_t bytes) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto best = g_kept.end();
    for (auto it = g_kept.begin(); it != g_kept.end(); ++it)
        if (it->bytes >= bytes && (best == g_kept.end() || it->bytes < best->bytes)) best = it;
    if (best == g_kept.end()) return nullptr;
    const KeptBlock block = *best;
    g_kept.erase(best);
    // Freeing works out the mapped length from the requested size, so a block must be exactly that
    // long; a surplus tail left on would never be unmapped.
    if (block.bytes > bytes) os::unmapPages(block.data + bytes, block.bytes - bytes);
    return block.data;
}

}  // namespace

void* allocateLargeBlock(size_t bytes) {
    const size_t size = mappedBytes(bytes);
    if (size < bytes) throw std::bad_alloc();
    // A kept block still holds its last owner's bytes, so callers cannot count on zeros.
    if (uint8_t* kept = takeKeptBlock(size)) return kept;
    if (size < kHugePagesFrom) {
        void* block = os::mapPages(size);
        if (!block) throw std::bad_alloc();
        return block;
    }
    void* block = os::mapAlignedPages(size, kHugePageBytes);
    if (!block) throw std::bad_alloc();
    adviseHugePages(block, size);
    return block;
}

void freeLargeBlock(void* block, size_t bytes) noexcept {
    const size_t size = mappedBytes(bytes);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_reuseScopes > 0) {
            // Growing the list may itself run out of memory, and nothing may escape a noexcept
            // function.
            try {
                g_kept.push_back({static_cast<uint8_t*>(block), size});
                return;
            } catch (const std::bad_alloc&) {
                // not kept: unmapped below
            }
        }
    }
    os::unmapPages(block, size);
}

LargeBlockReuse::LargeBlockReuse() {
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_reuseScopes;
}

LargeBlockReuse::~LargeBlockReuse() {
    std::vector<KeptBlock> released;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (--g_reuseScopes > 0) return;
        // Taken out under the lock but unmapped after it, so other threads do not wait for the
        // system calls.
        released.swap(g_kept);
    }
    for (const KeptBlock& block : released) os::unmapPages(block.data, block.bytes);
}

}  // namespace quorin
