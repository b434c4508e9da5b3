/*
 * Follows large blocks through allocation, freeing and reuse by asking the kernel whether their
 * pages are still mapped. Outside a LargeBlockReuse scope a freed block is unmapped at once;
 * inside it the block is kept for a later request, until the scope ends.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/huge_pages.h"
#include "common/large_blocks.h"

namespace quorin {
namespace {

// Whether every page of the range is mapped (mincore fails on unmapped memory).
bool isMapped(void* data, size_t bytes) {
    // mincore fills one byte per page, so a partly used last page is counted too.
    std::vector<unsigned char> pages((bytes + 4095) / 4096);
    return ::mincore(data, bytes, pages.data()) == 0;
}

TEST(LargeBlocks, FreedBlocksAreHandedOutAgainOnlyWhileReuseIsOn) {
    constexpr size_t kSmall = 3u << 20, kLarge = 5u << 20;
    void* first = allocateLargeBlock(kSmall);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % kHugePageBytes, 0u);
    freeLargeBlock(first, kSmall);
    EXPECT_FALSE(isMapped(first, kSmall));  // given back at once

    void* small = nullptr;
    void* large = nullptr;
    {
        const LargeBlockReuse reuse;
        small = allocateLargeBlock(kSmall);
        large = allocateLargeBlock(kLarge);
        std::memset(small, 1, kSmall);
        // The larger block is freed first, so taking the block kept longest would fail the check
        // below.
        freeLargeBlock(large, kLarge);
        freeLargeBlock(small, kSmall);
        EXPECT_TRUE(isMapped(small, kSmall));
        // The smallest kept block that holds a request, cut down to it.
        void* again = allocateLargeBlock(kSmall - 5000);
        EXPECT_EQ(again, small);
        // The cut request needs 767 pages of 4096 bytes and the block had 768, so the last page
        // goes back.
        EXPECT_FALSE(isMapped(static_cast<uint8_t*>(small) + kSmall - 4096, 4096));
        EXPECT_EQ(allocateLargeBlock(kLarge), large);
        // Both kept blocks are in use again here, so this request needs new memory.
        void* fresh = allocateLargeBlock(kSmall);
        EXPECT_NE(fresh, small);
        EXPECT_NE(fresh, large);
        freeLargeBlock(fresh, kSmall);
        freeLargeBlock(again, kSmall - 5000);
        freeLargeBlock(large, kLarge);
        EXPECT_TRUE(isMapped(large, kLarge));
    }
    EXPECT_FALSE(isMapped(small, kSmall - 5000));
    EXPECT_FALSE(isMapped(large, kLarge));
}

}  // namespace
}  // namespace quorin
