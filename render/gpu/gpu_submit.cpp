// One-shot command buffers submitted and waited for on the caller's thread, and GPU timestamps.

#include "render/gpu/vk_context.h"
#include "render/gpu/vk_result.h"

#include "common/error.h"
#include "common/test_fault.h"

#include <chrono>
#include <string>

namespace quorin {

namespace {
constexpr uint64_t kFenceTimeoutNs = 10'000'000'000ull;  // the engine never waits longer than 10 s
}

// Returns a primary command buffer that is already recording. The caller passes it on to
// submitAndWait, or to freeCommandBuffer if the recording is given up. When vkBeginCommandBuffer
// fails the buffer is freed here, because the throw means the caller never receives the handle.
VkCommandBuffer VkContext::beginOneShot() {
    VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    ai.commandPool = pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    QUORIN_VK_CHECK(vkAllocateCommandBuffers(device, &ai, &cmd));
    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    VkResult r = vkBeginCommandBuffer(cmd, &bi);
    if (r != VK_SUCCESS) {
        vkFreeCommandBuffers(device, pool, 1, &cmd);
        throwVkFailure("vkBeginCommandBuffer(cmd, &bi)", r);
    }
    return cmd;
}

// Records one global memory barrier, so it covers every buffer and image touched by the given
// stages and accesses. It does no image layout change and no queue family transfer.
void memoryBarrier(VkContext& ctx, VkCommandBuffer cmd, VkPipelineStageFlags srcStage, VkAccessFlags srcAccess,
                   VkPipelineStageFlags dstStage, VkAccessFlags dstAccess) {
    VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER, nullptr, srcAccess, dstAccess};
    vkCmdPipelineBarrier(cmd, srcStage, dstStage, 0, 1, &barrier, 0, nullptr, 0, nullptr);
}

// Takes over cmd: callers must not free or reuse it afterwards, whether the call returns or
// throws. The result is wall-clock milliseconds from just before the submit to the end of the
// wait, so it includes queueing and wake-up time, unlike readTimestampMs.
double VkContext::submitAndWait(VkCommandBuffer cmd) {
    VkResult r = vkEndCommandBuffer(cmd);
    if (r != VK_SUCCESS) {
        vkFreeCommandBuffers(device, pool, 1, &cmd);
        throwVkFailure("vkEndCommandBuffer(cmd)", r);
    }
    VkFenceCreateInfo fci{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    VkFence fence = VK_NULL_HANDLE;
    r = vkCreateFence(device, &fci, nullptr, &fence);
    if (r != VK_SUCCESS) {
        vkFreeCommandBuffers(device, pool, 1, &cmd);
        throwVkFailure("vkCreateFence(device, &fci, nullptr, &fence)", r);
    }

    VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    si.commandBufferCount = 1;
    si.pCommandBuffers = &cmd;
    const auto start = std::chrono::steady_clock::now();
    r = vkQueueSubmit(queue, 1, &si, fence);
    if (r != VK_SUCCESS) {
        // Nothing was queued: the fence and the command buffer are ours to release.
        vkDestroyFence(device, fence, nullptr);
        vkFreeCommandBuffers(device, pool, 1, &cmd);
        throwVkFailure("vkQueueSubmit(queue, 1, &si, fence)", r);
    }

    r = vkWaitForFences(device, 1, &fence, VK_TRUE, kFenceTimeoutNs);
    const auto end = std::chrono::steady_clock::now();
    // After a time-out the GPU may still run the work and signal the fence later: the fence and
    // the command buffer are abandoned rather than destroyed under it.
    if (r == VK_SUCCESS || r == VK_ERROR_DEVICE_LOST) vkDestroyFence(device, fence, nullptr);
    // The fault is consumed only after a real success, when the GPU work is finished and the fence
    // is gone. The changed result then takes the same throw as a genuine device loss.
    if (r == VK_SUCCESS && consumeTestFault("device_lost")) r = VK_ERROR_DEVICE_LOST;
    if (r == VK_SUCCESS) {
        vkFreeCommandBuffers(device, pool, 1, &cmd);
        return std::chrono::duration<double, std::nano>(end - start).count() / 1e6;
    }
    throwDeviceError(std::string("vkWaitForFences: ") + vkResultName(r) +
                     (r == VK_TIMEOUT ? " (GPU queue stuck for 10 s)" : ""));
}

void freeCommandBuffer(VkContext& ctx, VkCommandBuffer cmd) { vkFreeCommandBuffers(ctx.device, ctx.pool, 1, &cmd); }

// Pair p owns the queries 2p and 2p + 1, so pair 3 uses 6 and 7. Both are reset here because a
// query must be reset before it is written again; endTimestamp therefore has to be recorded after
// this.
void VkContext::beginTimestamp(VkCommandBuffer cmd, uint32_t pair) {
    if (pair >= kTimestampPairs) throwError("timestamp pair " + std::to_string(pair) + " out of range (0 to 7)");
    vkCmdResetQueryPool(cmd, queryPool, pair * 2, 2);
    vkCmdWriteTimestamp(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, queryPool, pair * 2);
}

void VkContext::endTimestamp(VkCommandBuffer cmd, uint32_t pair) {
    if (pair >= kTimestampPairs) throwError("timestamp pair " + std::to_string(pair) + " out of range (0 to 7)");
    // Bottom of pipe makes the GPU write the end time once all earlier commands have completed.
    vkCmdWriteTimestamp(cmd, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, queryPool, pair * 2 + 1);
}

// The wait flag blocks until both queries hold a value, so the commands from beginTimestamp and
// endTimestamp must have been submitted first. The period is in nanoseconds per tick: 500,000
// ticks at a period of 1.0 give 0.5 ms.
double readTimestampMs(VkContext& ctx, uint32_t pair) {
    if (pair >= VkContext::kTimestampPairs)
        throwError("timestamp pair " + std::to_string(pair) + " out of range (0 to 7)");
    VkDevice device = ctx.device;
    VkQueryPool queryPool = ctx.queryPool;
    uint64_t t[2] = {0, 0};  // the pair's start and end, as read
    QUORIN_VK_CHECK(vkGetQueryPoolResults(device, queryPool, pair * 2, 2, sizeof(t), t, sizeof(uint64_t),
                                          VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT));
    return static_cast<double>(t[1] - t[0]) * ctx.timestampPeriod * 1e-6;
}

}  // namespace quorin
