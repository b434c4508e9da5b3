// The software RTX stand-in itself: its identity, its dilated clock, and lavapipe without it.

#include "render/gpu/tests/gpu_test_support.h"

#include "common/error.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace quorin {
namespace {

using testing::StandInDevice;
using testing::standInTimeScale;

// Pins what the engine gets to see of the software device: one supported NVIDIA GPU, timestamps
// and wait time-outs stretched by one factor k, and an out-of-memory result for an allocation
// above the heap size. The final test takes the layer away and expects plain lavapipe to be listed
// but refused. Each test builds its own StandInDevice and calls open() on it where it needs a
// working device. The change to the environment in the final test lasts for the rest of the
// process, so it also applies to instances created later.
TEST(StandIn, IsASupportedRtxDeviceThatSaysWhatItIs) {
    StandInDevice s;
    ASSERT_EQ(s.gpus.gpus.size(), 1u);
    const GpuInfo& g = s.gpus.gpus[0];
    EXPECT_EQ(g.name, "Quorin Software RTX (llvmpipe)");
    EXPECT_EQ(g.vendorId, kNvidiaVendorId);
    EXPECT_EQ(driverText(g), "560.94");
    // An empty text means the GPU is supported; a refused one carries its reason here, as the
    // lavapipe test below shows.
    EXPECT_EQ(g.reasons, "");
    EXPECT_TRUE(g.rayTracing);
    EXPECT_TRUE(g.hasRayQuery);
    EXPECT_FALSE(g.luidValid);
    EXPECT_FALSE(g.pciValid);
    EXPECT_FALSE(g.hasExternalMemoryWin32);
    EXPECT_FALSE(g.displayAttached);
    std::string why;
    // The optional second argument receives the explanation of the choice.
    EXPECT_EQ(s.gpus.selectGpu("auto", &why).index, 0u);
    EXPECT_EQ(why, "auto: first supported RT GPU with no display attached");
    EXPECT_EQ(s.gpus.selectGpu(g.nvidiaSmiUuid()).index, 0u);
}

// Known work measured through timestamps reads k times shorter than the wall clock.
TEST(StandIn, TimestampsRunOnAClockDilatedByTheTimeScale) {
    StandInDevice s;
    VkContext& ctx = s.open();
    const double k = standInTimeScale();
    const uint64_t bytes = 256ull << 20;
    // The buffer is filled and then copied from, so it needs both transfer usages; the other one
    // is just written.
    GpuBuffer a = ctx.createBuffer(bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                   VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    GpuBuffer b = ctx.createBuffer(bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    // Records the workload into a new one-shot command buffer and returns it unsubmitted. Both
    // runs use timestamp pair 1, so the value read afterwards belongs to the second run.
    auto record = [&]() {
        VkCommandBuffer cmd = ctx.beginOneShot();
        ctx.beginTimestamp(cmd, 1);
        // Four rounds of a 256 MiB fill and a 256 MiB copy write 2 GiB, enough to make the
        // submission overhead small beside the work.
        for (int i = 0; i < 4; ++i) {
            vkCmdFillBuffer(cmd, a.buffer, 0, VK_WHOLE_SIZE, 0x5A5A5A5Au + i);
            // The copy reads what the fill wrote; without this barrier the two could overlap.
            memoryBarrier(ctx, cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                          VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT);
            VkBufferCopy copy{0, 0, bytes};
            vkCmdCopyBuffer(cmd, a.buffer, b.buffer, 1, &copy);
            // The next copy writes the same destination again, hence write after write. The next
            // fill overwrites the source that this copy read, for which the execution dependency
            // between the stages is enough.
            memoryBarrier(ctx, cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                          VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT);
        }
        ctx.endTimestamp(cmd, 1);
        return cmd;
    };
    ctx.submitAndWait(record());  // first touch of the memory
    // Both figures describe this same submission: the returned one by the wall clock, the
    // timestamp pair by the dilated clock.
    const double wallMs = ctx.submitAndWait(record());
    const double gpuMs = readTimestampMs(ctx, 1);
    // Stops the test before the division below could divide by zero.
    ASSERT_GT(gpuMs, 0.0);
    // With k = 10 and 5 ms on the GPU clock, the wall time has to lie between 45 and 80 ms.
    const double ratio = wallMs / gpuMs;
    // The wall clock also holds the submission and the wake-up after the fence.
    EXPECT_GT(ratio, 0.9 * k) << "wall " << wallMs << " ms, GPU " << gpuMs << " ms";
    EXPECT_LT(ratio, 1.6 * k) << "wall " << wallMs << " ms, GPU " << gpuMs << " ms";
    ctx.destroyBuffer(a);
    ctx.destroyBuffer(b);
}

// Real milliseconds that one wait with the given time-out takes; the wait must time out.
template <typename Wait>
double timedOutWaitMs(Wait wait) {
    const auto start = std::chrono::steady_clock::now();
    // An ASSERT macro would not compile here, since it returns without a value and this function
    // returns a double.
    EXPECT_EQ(wait(), VK_TIMEOUT);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Nothing is submitted in this test, so neither object can be signalled and both waits can end
// just by their time-out.
TEST(StandIn, FenceAndSemaphoreTimeOutsLastTheTimeScaleLonger) {
    StandInDevice s;
    VkContext& ctx = s.open();
    const double k = standInTimeScale();
    const uint64_t timeoutNs = 2'000'000;  // 2 ms as the engine sees it

    VkFenceCreateInfo fci{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO, nullptr, 0};
    VkFence fence = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateFence(ctx.device, &fci, nullptr, &fence), VK_SUCCESS);
    const double fenceMs = timedOutWaitMs([&] { return vkWaitForFences(ctx.device, 1, &fence, VK_TRUE, timeoutNs); });
    // With k = 10 the 2 ms become 20 real ms, and 18 to 200 ms is accepted. The upper bound is
    // wide because a loaded machine may wake the thread late.
    EXPECT_GT(fenceMs, 0.9 * k * 2.0);
    EXPECT_LT(fenceMs, 10.0 * k * 2.0);
    vkDestroyFence(ctx.device, fence, nullptr);

    // vkWaitSemaphores takes timeline semaphores, so the type has to be chained in. The counter
    // starts at 0 and the wait below asks for 1.
    VkSemaphoreTypeCreateInfo type{VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO, nullptr, VK_SEMAPHORE_TYPE_TIMELINE,
                                   0};
    VkSemaphoreCreateInfo sci{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO, &type, 0};
    VkSemaphore semaphore = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateSemaphore(ctx.device, &sci, nullptr, &semaphore), VK_SUCCESS);
    const uint64_t value = 1;
    VkSemaphoreWaitInfo wi{VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO, nullptr, 0, 1, &semaphore, &value};
    const double semaphoreMs = timedOutWaitMs([&] { return vkWaitSemaphores(ctx.device, &wi, timeoutNs); });
    EXPECT_GT(semaphoreMs, 0.9 * k * 2.0);
    EXPECT_LT(semaphoreMs, 10.0 * k * 2.0);
    vkDestroySemaphore(ctx.device, semaphore, nullptr);
}

// Like an RTX driver, the stand-in refuses one allocation larger than its heap instead of
// committing that much host memory; what fits is allocated as before.
TEST(StandIn, AnAllocationLargerThanItsHeapIsOutOfDeviceMemory) {
    StandInDevice s;
    VkContext& ctx = s.open();
    // The all-ones mask rules out no memory type, so the property flag alone decides.
    const uint32_t type = ctx.findMemoryType(~0u, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    // The limit is that of the heap behind the chosen type, since a device may have several heaps.
    const VkDeviceSize heap = ctx.memoryProperties.memoryHeaps[ctx.memoryProperties.memoryTypes[type].heapIndex].size;
    const struct {
        VkDeviceSize bytes;
        VkResult result;
    } cases[] = {{heap + 1, VK_ERROR_OUT_OF_DEVICE_MEMORY},
                 {heap + (1ull << 30), VK_ERROR_OUT_OF_DEVICE_MEMORY},
                 {1 << 20, VK_SUCCESS}};
    // One byte and 1 GiB above the heap size are refused; the 1 MiB request that follows shows
    // that refusals do not spoil later allocations.
    for (const auto& c : cases) {
        VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, c.bytes, type};
        VkDeviceMemory memory = VK_NULL_HANDLE;
        EXPECT_EQ(vkAllocateMemory(ctx.device, &info, nullptr, &memory), c.result) << c.bytes << " bytes";
        // The handle is still null after a refusal, so just a successful allocation is freed.
        if (memory != VK_NULL_HANDLE) vkFreeMemory(ctx.device, memory, nullptr);
    }
}

TEST(StandIn, WithoutTheLayerLavapipeIsNotAnNvidiaGpu) {
    // The loader reads its variables when the instance is created.
    ::unsetenv("VK_INSTANCE_LAYERS");
    StandInDevice s;
    ASSERT_EQ(s.gpus.gpus.size(), 1u);
    const GpuInfo& g = s.gpus.gpus[0];
    // rfind with position 0 is a prefix test, as the rest of the name depends on the machine.
    EXPECT_EQ(g.name.rfind("llvmpipe", 0), 0u) << g.name;
    EXPECT_EQ(g.reasons, "not an NVIDIA GPU");
    try {
        s.gpus.selectGpu("auto");
        FAIL() << "lavapipe was accepted";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Quorin needs an NVIDIA RTX GPU with driver 528.33 or newer. Found: " +
                                             g.name + ", driver " + driverText(g) + " (not an NVIDIA GPU).");
    }
    // Takes the GPU straight from the list, because s.gpu() would throw. createDevice must refuse
    // it on its own, even when selection is bypassed.
    EXPECT_THROW(createDevice(*s.ctx, s.instance, g, {}), Error);
    EXPECT_EQ(s.ctx->device, VK_NULL_HANDLE);
}

}  // namespace
}  // namespace quorin
