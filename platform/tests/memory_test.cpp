/*
 * Exercises the page mapping calls and the peak memory reading against real memory, returning each
 * block with the size it was mapped with.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/memory_pages.h"
#include "platform/this_process.h"

namespace quorin {
namespace {

TEST(MemoryPages, AnAlignedBlockStartsOnTheBoundaryAndEveryByteIsUsable) {
    constexpr size_t kAlignment = 2u << 20;
    // One size is below the 2 MiB alignment, the other above it and no multiple of it.
    for (const size_t bytes : {size_t(4096), size_t(3u << 20) + 4096}) {
        SCOPED_TRACE(bytes);
        auto* block = static_cast<uint8_t*>(os::mapAlignedPages(bytes, kAlignment));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kAlignment, 0u);
        EXPECT_EQ(block[0], 0);
        EXPECT_EQ(block[bytes - 1], 0);
        std::memset(block, 0xAB, bytes);
        EXPECT_EQ(block[bytes - 1], 0xAB);
        os::unmapPages(block, bytes);
    }
}

TEST(MemoryPages, ASizeThatCannotBeAlignedIsRefused) {
    // With a 64-bit size_t this is 2^64 - 4096, a whole number of 4 KiB pages, so adding room for
    // the alignment would overflow.
    EXPECT_EQ(os::mapAlignedPages(SIZE_MAX - 4095, 2u << 20), nullptr);
}

TEST(PeakMemory, CountsMemoryTheProcessTouched) {
    constexpr size_t kBytes = 64u << 20;
    auto* block = static_cast<uint8_t*>(os::mapPages(kBytes));
    ASSERT_NE(block, nullptr);
    // Untouched pages need not be resident; writing them makes all 64 MiB count towards the peak.
    std::memset(block, 1, kBytes);
    uint64_t peak = 0;
    EXPECT_EQ(os::peakMemoryBytes(peak), 0);
    EXPECT_GE(peak, kBytes);
    os::unmapPages(block, kBytes);
}

}  // namespace
}  // namespace quorin
