// The memory-budget rule on made-up heaps.

#include "render/gpu/memory_budget.h"

#include "common/error.h"

#include <gtest/gtest.h>

namespace quorin {
namespace {

// Works out by hand-made numbers whether an amount of GPU memory fits, creating no Vulkan instance
// or device. Heaps fills the two Vulkan structs from which the available bytes are derived; the
// second test then gives plain byte counts to the check that throws, and pins both its exact limit
// and its message.
constexpr uint64_t kMiB = 1ull << 20;

struct Heaps {
    VkPhysicalDeviceMemoryProperties memory{};
    VkPhysicalDeviceMemoryBudgetPropertiesEXT budget{};
    // memoryHeapCount supplies the index, so a heap's size, flags, budget and usage share one slot
    // in both structs.
    void add(uint64_t size, bool deviceLocal, uint64_t heapBudget, uint64_t usage) {
        const uint32_t h = memory.memoryHeapCount++;
        memory.memoryHeaps[h] = {size, deviceLocal ? VkMemoryHeapFlags(VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) : 0u};
        budget.heapBudget[h] = heapBudget;
        budget.heapUsage[h] = usage;
    }
};

TEST(MemoryBudget, TheLargestDeviceLocalHeapCounts) {
    Heaps h;
    h.add(64 * 1024 * kMiB, false, 64 * 1024 * kMiB, 0);  // system memory: ignored
    // The largest device-local heap gives 7 GiB budget - 1 GiB used = 6 GiB; adding up the heaps
    // would give 10.
    h.add(8 * 1024 * kMiB, true, 7 * 1024 * kMiB, 1024 * kMiB);
    h.add(4 * 1024 * kMiB, true, 0, 0);  // no budget reported: the whole heap
    EXPECT_EQ(availableDeviceLocalBytes(h.memory, h.budget), 6 * 1024 * kMiB);

    Heaps over;
    // 1 GiB - 2 GiB would wrap around in unsigned arithmetic, so the result has to stop at 0.
    over.add(8 * 1024 * kMiB, true, 1024 * kMiB, 2048 * kMiB);  // usage above budget
    EXPECT_EQ(availableDeviceLocalBytes(over.memory, over.budget), 0u);
    EXPECT_EQ(availableDeviceLocalBytes(Heaps{}.memory, Heaps{}.budget), 0u);
}

TEST(MemoryBudget, ExactlyTheAvailableMinusTheReservePasses) {
    const uint64_t available = 1000 * kMiB;
    EXPECT_NO_THROW(requireMemoryBudget(available, available - kMemoryBudgetReserve, "scene", "GPU"));
    try {
        // 1000 - 256 = 744 MiB still fits; the extra byte vanishes in the rounding of the message.
        requireMemoryBudget(available, available - kMemoryBudgetReserve + 1, "scene", "NVIDIA RTX A6000");
        FAIL() << "one byte too many fitted";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(),
                     "scene need 744.0 MiB of GPU memory (+ 256 MiB reserve) but only 1000.0 MiB are "
                     "available on NVIDIA RTX A6000; reduce texture sizes / scene size or free GPU memory");
    }
    EXPECT_THROW(requireMemoryBudget(100 * kMiB, 0, "scene", "GPU"), Error);  // not even the reserve
    EXPECT_NO_THROW(requireMemoryBudget(kMemoryBudgetReserve, 0, "scene", "GPU"));
    // Here need plus reserve would wrap to a small number and seem to fit.
    EXPECT_THROW(requireMemoryBudget(UINT64_MAX, UINT64_MAX, "scene", "GPU"), Error);
}

}  // namespace
}  // namespace quorin
