#include "render/pt/tests/pt_test_scenes.h"

#include <cmath>
#include <cstring>

namespace quorin::testing {

std::vector<float> traceFirstHit(VkContext& ctx, PathTracer& pt, uint32_t width, uint32_t height,
                                 const float envRadiance[3]) {
    pt.ensureAccumulation(uint64_t(width) * height);
    const Camera& cam = pt.camera();
    const auto& T = cam.transform;
    const float t = std::tan(cam.fov / 2);
    const float aspect = float(width) * cam.pixelAspect / float(height);
    const float tanH = cam.fovIsVertical ? t * aspect : t;
    const float tanV = cam.fovIsVertical ? t : t / aspect;
    auto column = [&](int c) {
        const float x = T[c], y = T[4 + c], z = T[8 + c];
        const float l = std::sqrt(x * x + y * y + z * z);
        return std::array<float, 3>{x / l, y / l, z / l};
    };
    const auto right = column(0), up = column(1), back = column(2);
    PtPush push{};
    push.camPos = {T[3], T[7], T[11], tanH};
    push.camRight = {right[0], right[1], right[2], tanV};
    push.camUp = {up[0], up[1], up[2], 0};
    push.camFwd = {-back[0], -back[1], -back[2], 0};
    if (envRadiance) {
        uint32_t visible = 1;
        float bits;
        std::memcpy(&bits, &visible, 4);
        push.envRadiance = {envRadiance[0], envRadiance[1], envRadiance[2], bits};
    }
    push.envRot = {1, 0, 0, 0};
    push.width = width;
    push.height = height;
    push.spp = 1;
    push.maxDepth = 1;
    push.regionW = width;
    push.regionH = height;
    push.noiseScale = 1;

    const uint64_t bytes = uint64_t(width) * height * 16;
    GpuBuffer readback = ctx.createBuffer(
        bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    VkCommandBuffer cmd = ctx.beginOneShot();
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, pt.currentPipeline());
    VkDescriptorSet set = pt.descriptorSet();
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, pt.pipelineLayout(), 0, 1,
                            &set, 0, nullptr);
    vkCmdPushConstants(cmd, pt.pipelineLayout(),
                       VK_SHADER_STAGE_RAYGEN_BIT_KHR | VK_SHADER_STAGE_ANY_HIT_BIT_KHR |
                           VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR | VK_SHADER_STAGE_MISS_BIT_KHR,
                       0, sizeof(push), &push);
    const auto& r = pt.sbtRegions();
    ctx.vkCmdTraceRaysKHR(cmd, &r[0], &r[1], &r[2], &r[3], width, height, 1);
    memoryBarrier(ctx, cmd, VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR, VK_ACCESS_SHADER_WRITE_BIT,
                  VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT);
    VkBufferCopy region{0, 0, bytes};
    vkCmdCopyBuffer(cmd, pt.accumBuffer().buffer, readback.buffer, 1, &region);
    ctx.submitAndWait(cmd);
    std::vector<float> out(size_t(width) * height * 4);
    std::memcpy(out.data(), readback.mapped, bytes);
    ctx.destroyBuffer(readback);
    return out;
}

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
