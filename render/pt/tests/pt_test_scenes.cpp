/*
 * Runs the loaded scene's ray tracing pipeline outside the normal render loop and copies GPU
 * buffers back for the tests to inspect. Both functions follow the same path: create a
 * host-visible buffer, record a one-shot command buffer, submit it and wait, then copy the mapped
 * memory into a vector and destroy the buffer. A scene must be loaded into the tracer before its
 * first-hit image is traced.
 */
#include "render/pt/tests/pt_test_scenes.h"

#include <bit>
#include <cstring>

namespace quorin::testing {

std::vector<float> traceFirstHit(VkContext& ctx, PathTracer& pt, uint32_t width, uint32_t height,
                                 const float envRadiance[3]) {
    // The trace writes its result into the accumulation buffer, so it must be large enough before
    // the commands below use it.
    pt.ensureAccumulation(uint64_t(width) * height);
    PtPush push;
    makePushConstants(pt, push, width, height, kModeRender, 1, 1, 0, 0.0f, kLodCones, kDomeSamplingImportance);
    push.spp = 1;
    // The camera sees the given constant environment, or black.
    const float none[3] = {0, 0, 0};
    const float* env = envRadiance ? envRadiance : none;
    // These values replace the environment that was packed for the scene. The fourth component
    // carries flag bits, not a number, hence the bit cast.
    push.envRadiance = {env[0], env[1], env[2], std::bit_cast<float>(envRadiance ? kEnvVisibleToCamera : 0u)};
    push.envMode = kEnvModeConstant;

    // Four floats per pixel: an 8x8 image takes 1024 bytes.
    const uint64_t bytes = uint64_t(width) * height * 16;
    GpuBuffer readback = ctx.createBuffer(bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                          VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    VkCommandBuffer cmd = ctx.beginOneShot();
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, pt.currentPipeline());
    VkDescriptorSet set = pt.descriptorSet();
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, pt.pipelineLayout(), 0, 1, &set, 0, nullptr);
    vkCmdPushConstants(cmd, pt.pipelineLayout(),
                       VK_SHADER_STAGE_RAYGEN_BIT_KHR | VK_SHADER_STAGE_ANY_HIT_BIT_KHR |
                           VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR | VK_SHADER_STAGE_MISS_BIT_KHR,
                       0, sizeof(push), &push);
    const auto& r = pt.sbtRegions();
    ctx.vkCmdTraceRaysKHR(cmd, &r[0], &r[1], &r[2], &r[3], width, height, 1);
    // Without this barrier the copy could read the buffer before the ray generation shader's
    // writes have finished and become visible.
    memoryBarrier(ctx, cmd, VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR, VK_ACCESS_SHADER_WRITE_BIT,
                  VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT);
    VkBufferCopy region{0, 0, bytes};
    vkCmdCopyBuffer(cmd, pt.accumBuffer().buffer, readback.buffer, 1, &region);
    ctx.submitAndWait(cmd);
    std::vector<float> out(size_t(width) * height * 4);
    // The submit has waited for the GPU and the memory is host-coherent, so it can be read without
    // an explicit invalidate.
    std::memcpy(out.data(), readback.mapped, bytes);
    ctx.destroyBuffer(readback);
    return out;
}

// The source buffer needs transfer-source usage, which Vulkan requires for the copy.
std::vector<uint8_t> readBuffer(VkContext& ctx, const GpuBuffer& buffer) {
    GpuBuffer host = ctx.createBuffer(buffer.size, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    VkCommandBuffer cmd = ctx.beginOneShot();
    VkBufferCopy region{0, 0, buffer.size};
    vkCmdCopyBuffer(cmd, buffer.buffer, host.buffer, 1, &region);
    ctx.submitAndWait(cmd);
    std::vector<uint8_t> out(buffer.size);
    std::memcpy(out.data(), host.mapped, out.size());
    ctx.destroyBuffer(host);
    return out;
}

}  // namespace quorin::testing
