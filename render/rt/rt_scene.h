#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>

#include "render/gpu/vk_context.h"
#include "render/rt/rt_push.h"
#include "render/rt/rt_test_scene.h"

namespace quorin {

// A range of a caller-owned buffer bound as one output of the test renderer.
struct RtBufferRange {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
    VkDeviceSize range = 0;  // bytes; must be explicit (no VK_WHOLE_SIZE)
};

// The small self-contained ray-tracing renderer of the test commands: a fixed 15-triangle
// scene in one BLAS and one TLAS, a three-stage pipeline, and trace commands recorded into
// the caller's command buffers. The caller owns the outputs, the submissions and the budget.
class RtScene {
public:
    RtScene() = default;
    ~RtScene();
    RtScene(const RtScene&) = delete;
    RtScene& operator=(const RtScene&) = delete;

    // Builds the scene, both acceleration structures and the pipeline; logs three lines.
    void create(VkContext& context);
    // Releases everything; safe to call again or on a scene that was never created.
    void destroy();

    // Binds the colour, albedo and normal (16 bytes a pixel) and depth (4 bytes a pixel) outputs.
    void setOutputs(const RtBufferRange& colour, const RtBufferRange& albedo, const RtBufferRange& normal,
                    const RtBufferRange& depth);

    static RtScenePush makePush(const RtCamera& camera, uint32_t width, uint32_t height, uint32_t mode, uint32_t spp,
                                uint32_t seed, uint32_t prevCount, float jitterX, float jitterY);

    // Records one trace of width x height rays; refused before anything is recorded when the
    // outputs are unbound, spp is outside 1..1024 or the image does not fit the outputs.
    void recordTrace(VkCommandBuffer cmd, const RtScenePush& push);

    uint32_t triangleCount() const { return triangleCount_; }
    bool created() const { return context_ != nullptr; }

private:
    // Uploads the built-in scene into the four host-visible scene buffers.
    void buildTestScene(const RtTestScene& scene);
    void buildAccelerationStructure(VkAccelerationStructureTypeKHR type,
                                    const VkAccelerationStructureGeometryKHR& geometry, uint32_t primitiveCount,
                                    GpuBuffer& storage, VkAccelerationStructureKHR& structure);
    void createPipeline();

    VkContext* context_ = nullptr;
    GpuBuffer vertices_{};
    GpuBuffer indices_{};
    GpuBuffer triMaterials_{};
    GpuBuffer materials_{};
    GpuBuffer blasStorage_{};
    GpuBuffer tlasStorage_{};
    GpuBuffer instance_{};
    VkAccelerationStructureKHR blas_ = VK_NULL_HANDLE;
    VkAccelerationStructureKHR tlas_ = VK_NULL_HANDLE;
    VkDescriptorSetLayout dsl_ = VK_NULL_HANDLE;
    VkPipelineLayout layout_ = VK_NULL_HANDLE;
    VkPipeline pipeline_ = VK_NULL_HANDLE;
    VkDescriptorPool dpool_ = VK_NULL_HANDLE;
    VkDescriptorSet set_ = VK_NULL_HANDLE;
    GpuBuffer sbt_{};
    VkStridedDeviceAddressRegionKHR raygenRegion_{};
    VkStridedDeviceAddressRegionKHR missRegion_{};
    VkStridedDeviceAddressRegionKHR hitRegion_{};
    VkStridedDeviceAddressRegionKHR callableRegion_{};
    uint32_t triangleCount_ = 0;
    bool outputsBound_ = false;
    uint64_t outputPixels_ = 0;  // pixels that every bound output can hold
    uint64_t scratchAlignment_ = 0;
};

}  // namespace quorin
