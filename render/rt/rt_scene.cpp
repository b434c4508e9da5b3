/*
 * Uploads a fixed scene, builds its acceleration structures and pipeline, and records ray
 * dispatches into command buffers it is given. create() fills the scene buffers, builds the BLAS
 * over them, points one TLAS instance at it and ends with createPipeline(), which writes the TLAS
 * and the scene buffers into the single descriptor set. setOutputs() fills the four output
 * bindings and stores how many pixels they hold; recordTrace() refuses to run before it and checks
 * each trace against that limit. destroy() returns the object to its initial state, so create()
 * can follow it.
 */
#include "render/rt/rt_scene.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/align.h"
#include "common/error.h"
#include "common/format.h"
#include "common/log.h"
#include "render/gpu/vk_objects.h"
#include "render/gpu/vk_result.h"
#include "render/shaders/rt_shaders.h"

namespace quorin {
namespace {

// Used for the descriptor bindings, the push constant range and vkCmdPushConstants alike, because
// Vulkan requires the stages of a push to match those of the range in the layout.
constexpr VkShaderStageFlags kRtStages =
    VK_SHADER_STAGE_RAYGEN_BIT_KHR | VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR | VK_SHADER_STAGE_MISS_BIT_KHR;

}  // namespace

// The context must still be alive here unless destroy() has already run, since the handles are
// released through context_.
RtScene::~RtScene() { destroy(); }

RtScenePush RtScene::makePush(const RtCamera& camera, uint32_t width, uint32_t height, uint32_t mode, uint32_t spp,
                              uint32_t seed, uint32_t prevCount, float jitterX, float jitterY) {
    return makeRtScenePush(camera, width, height, mode, spp, seed, prevCount, jitterX, jitterY);
}

void RtScene::create(VkContext& context) {
    destroy();
    // Set before the first resource is created, so that after a throw part-way destroy() does not
    // return early and releases what has reached a member.
    context_ = &context;
    VkContext& d = context;

    const RtTestScene scene = buildRtTestScene();
    buildTestScene(scene);

    // Read before the first build, which pads and aligns its scratch memory with it.
    scratchAlignment_ = accelScratchAlignment(d);

    // Bottom level: the triangle soup as one opaque geometry.
    const VkAccelerationStructureGeometryKHR triangles =
        triangleGeometry(vertices_.address, 16, scene.vertexCount() - 1, indices_.address);
    // Comes before the instance, which needs the address of blas_. The geometry above has a stride
    // of 16 bytes, four floats per vertex, and a highest index of 14 for the 15 vertices.
    buildAccelerationStructure(VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR, triangles, triangleCount_, blasStorage_,
                               blas_);

    // One instance of it with the identity transform, facing culling off.
    VkAccelerationStructureInstanceKHR instance{};
    instance.transform.matrix[0][0] = 1.0f;
    instance.transform.matrix[1][1] = 1.0f;
    instance.transform.matrix[2][2] = 1.0f;
    instance.instanceCustomIndex = 0;
    // A ray skips an instance when its cull mask ANDed with this is zero, so 0xFF is visible to
    // any ray with a nonzero mask.
    instance.mask = 0xFF;
    instance.instanceShaderBindingTableRecordOffset = 0;
    instance.flags = VK_GEOMETRY_INSTANCE_TRIANGLE_FACING_CULL_DISABLE_BIT_KHR;
    instance.accelerationStructureReference = accelerationStructureAddress(d, blas_);
    static_assert(sizeof(instance) == 64);
    // Host-coherent memory makes the memcpy below visible without a flush, and the device address
    // is what the TLAS build reads the instance through.
    instance_ = d.createBuffer(sizeof(instance),
                               VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT |
                                   VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR,
                               VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, false);
    std::memcpy(instance_.mapped, &instance, sizeof(instance));

    const VkAccelerationStructureGeometryKHR instances = instanceGeometry(instance_.address);
    buildAccelerationStructure(VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR, instances, 1, tlasStorage_, tlas_);

    // Last, because it writes tlas_ and the scene buffers into the descriptor set.
    createPipeline();
}

void RtScene::buildTestScene(const RtTestScene& scene) {
    VkContext& d = *context_;
    // The shaders read these buffers through descriptors, while the BLAS build reads vertices and
    // indices by device address, hence both kinds of usage in the shared flags.
    const VkBufferUsageFlags usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT |
                                     VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR;
    const VkMemoryPropertyFlags memory = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    auto upload = [&](GpuBuffer& buffer, const void* data, size_t bytes) {
        buffer = d.createBuffer(bytes, usage, memory, false);
        std::memcpy(buffer.mapped, data, bytes);
    };
    upload(vertices_, scene.vertices.data(), scene.vertices.size() * sizeof(float));
    upload(indices_, scene.indices.data(), scene.indices.size() * sizeof(uint32_t));
    upload(triMaterials_, scene.triMaterials.data(), scene.triMaterials.size() * sizeof(uint32_t));
    upload(materials_, scene.materials.data(), scene.materials.size() * sizeof(float));
    // Later serves as the primitive count of the BLAS, so indices must hold three entries for each
    // entry of triMaterials.
    triangleCount_ = scene.triangleCount();
}

// Asks the driver for the sizes, creates the storage buffer and the structure inside it, then runs
// the build with temporary scratch memory. storage and as are members of the scene, and storage
// has to outlive as.
void RtScene::buildAccelerationStructure(VkAccelerationStructureTypeKHR type,
                                         const VkAccelerationStructureGeometryKHR& geometry, uint32_t primitiveCount,
                                         GpuBuffer& storage, VkAccelerationStructureKHR& as) {
    VkContext& d = *context_;
    VkAccelerationStructureBuildGeometryInfoKHR build = accelBuildInfo(type, &geometry);
    VkAccelerationStructureBuildSizesInfoKHR sizes{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR};
    d.vkGetAccelerationStructureBuildSizesKHR(d.device, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &build,
                                              &primitiveCount, &sizes);

    storage = d.createBuffer(sizes.accelerationStructureSize,
                             VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_STORAGE_BIT_KHR |
                                 VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
                             VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false);
    as = createAccelerationStructure(d, type, storage.buffer, 0, sizes.accelerationStructureSize);

    // The scratch address handed to the build must honour the device's alignment.
    ScratchBuffer scratch(d, sizes.buildScratchSize + scratchAlignment_);
    build.dstAccelerationStructure = as;
    // Rounding up can skip up to alignment - 1 bytes, which the extra scratchAlignment_ bytes
    // cover: with an alignment of 256, address 4112 becomes 4352 and 240 bytes are lost.
    build.scratchData.deviceAddress = roundUpToMultiple(scratch.buffer.address, scratchAlignment_);

    VkAccelerationStructureBuildRangeInfoKHR range{};
    range.primitiveCount = primitiveCount;
    const VkAccelerationStructureBuildRangeInfoKHR* ranges = &range;
    const double gpuMs = runAccelerationStructureBuilds(d, 1, &build, &ranges);
    log("%s built: %u primitive(s), %llu bytes, gpu %.3f ms",
        type == VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR ? "BLAS" : "TLAS", primitiveCount,
        static_cast<unsigned long long>(sizes.accelerationStructureSize), gpuMs);
}

void RtScene::createPipeline() {
    VkContext& d = *context_;

    VkDescriptorSetLayoutBinding bindings[kRtBindingCount]{};
    // Binding numbers run without gaps from 0; one is the acceleration structure and the rest are
    // storage buffers, the same split the pool sizes below use.
    for (uint32_t b = 0; b < kRtBindingCount; ++b) {
        bindings[b].binding = b;
        bindings[b].descriptorType =
            b == kRtBindScene ? VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        bindings[b].descriptorCount = 1;
        bindings[b].stageFlags = kRtStages;
    }
    VkDescriptorSetLayoutCreateInfo dli{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    dli.bindingCount = kRtBindingCount;
    dli.pBindings = bindings;
    QUORIN_VK_CHECK(vkCreateDescriptorSetLayout(d.device, &dli, nullptr, &dsl_));

    layout_ = createPipelineLayout(d, dsl_, kRtStages, sizeof(RtScenePush));

    // Three stages, three groups: ray generation, miss, triangle hit group with closest hit.
    const ShaderCode* codes[3] = {&kRtRayGenShader, &kRtMissShader, &kRtClosestHitShader};
    const VkShaderStageFlagBits stageBits[3] = {VK_SHADER_STAGE_RAYGEN_BIT_KHR, VK_SHADER_STAGE_MISS_BIT_KHR,
                                                VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR};
    VkShaderModule modules[3] = {VK_NULL_HANDLE, VK_NULL_HANDLE, VK_NULL_HANDLE};
    // Destroys the modules on a throw as well as on normal return, skipping handles still null; a
    // finished pipeline no longer needs them.
    struct ModuleGuard {
        VkDevice device;
        VkShaderModule* modules;
        ~ModuleGuard() {
            for (int i = 0; i < 3; ++i)
                if (modules[i]) vkDestroyShaderModule(device, modules[i], nullptr);
        }
    } moduleGuard{d.device, modules};
    VkPipelineShaderStageCreateInfo stages[3]{};
    for (int i = 0; i < 3; ++i) {
        modules[i] = createShaderModule(d, codes[i]->words, codes[i]->byteSize);
        stages[i].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        stages[i].stage = stageBits[i];
        stages[i].module = modules[i];
        stages[i].pName = codes[i]->entryPoint;
    }
    VkRayTracingShaderGroupCreateInfoKHR groups[3]{};
    // Group g uses stage g: 0 is ray generation and 1 is miss, both general groups, while 2 is the
    // hit group with its closest-hit shader at stage index 2. Reordering codes means reordering
    // stageBits and this mapping too.
    for (uint32_t g = 0; g < 3; ++g) {
        groups[g].sType = VK_STRUCTURE_TYPE_RAY_TRACING_SHADER_GROUP_CREATE_INFO_KHR;
        groups[g].type = g < 2 ? VK_RAY_TRACING_SHADER_GROUP_TYPE_GENERAL_KHR
                               : VK_RAY_TRACING_SHADER_GROUP_TYPE_TRIANGLES_HIT_GROUP_KHR;
        groups[g].generalShader = g < 2 ? g : VK_SHADER_UNUSED_KHR;
        groups[g].closestHitShader = g == 2 ? 2 : VK_SHADER_UNUSED_KHR;
        groups[g].anyHitShader = VK_SHADER_UNUSED_KHR;
        groups[g].intersectionShader = VK_SHADER_UNUSED_KHR;
    }
    VkRayTracingPipelineCreateInfoKHR pci{VK_STRUCTURE_TYPE_RAY_TRACING_PIPELINE_CREATE_INFO_KHR};
    pci.stageCount = 3;
    pci.pStages = stages;
    pci.groupCount = 3;
    pci.pGroups = groups;
    // Depth 1 allows rays from the ray generation shader but none from the hit or miss shader;
    // bounces have to be looped in ray generation.
    pci.maxPipelineRayRecursionDepth = 1;
    pci.layout = layout_;
    QUORIN_VK_CHECK(
        d.vkCreateRayTracingPipelinesKHR(d.device, VK_NULL_HANDLE, VK_NULL_HANDLE, 1, &pci, nullptr, &pipeline_));

    // Shader binding table: one record per group, each at a base-aligned stride.
    const uint32_t handleSize = d.rtPipelineProperties.shaderGroupHandleSize;
    std::vector<uint8_t> handles(size_t{3} * handleSize);
    QUORIN_VK_CHECK(d.vkGetRayTracingShaderGroupHandlesKHR(d.device, pipeline_, 0, 3, handles.size(), handles.data()));
    const ShaderBindingTable table = createShaderBindingTable(d, handles);
    sbt_ = table.buffer;
    raygenRegion_ = table.regions[0];
    missRegion_ = table.regions[1];
    hitRegion_ = table.regions[2];
    callableRegion_ = table.regions[3];

    VkDescriptorPoolSize poolSizes[2] = {{VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, 1},
                                         {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, kRtBindingCount - 1}};
    createSingleSetPool(d, poolSizes, 2, dsl_, dpool_, set_);

    // The scene.
    VkWriteDescriptorSetAccelerationStructureKHR asWrite{
        VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR};
    asWrite.accelerationStructureCount = 1;
    asWrite.pAccelerationStructures = &tlas_;
    const VkDescriptorBufferInfo sceneBuffers[4] = {{vertices_.buffer, 0, VK_WHOLE_SIZE},
                                                    {indices_.buffer, 0, VK_WHOLE_SIZE},
                                                    {triMaterials_.buffer, 0, VK_WHOLE_SIZE},
                                                    {materials_.buffer, 0, VK_WHOLE_SIZE}};
    // The outputs are left unwritten here; outputsBound_ keeps recordTrace() from using the set
    // until setOutputs() has filled them.
    const VkWriteDescriptorSet writes[5] = {accelerationStructureWrite(set_, kRtBindScene, &asWrite),
                                            storageBufferWrite(set_, kRtBindVertices, &sceneBuffers[0]),
                                            storageBufferWrite(set_, kRtBindIndices, &sceneBuffers[1]),
                                            storageBufferWrite(set_, kRtBindTriMaterials, &sceneBuffers[2]),
                                            storageBufferWrite(set_, kRtBindMaterials, &sceneBuffers[3])};
    vkUpdateDescriptorSets(d.device, 5, writes, 0, nullptr);

    log("RT pipeline ready: 3 groups, handle %u B, SBT region %llu B, %u triangles", handleSize,
        static_cast<unsigned long long>(raygenRegion_.stride), triangleCount_);
}

void RtScene::setOutputs(const RtBufferRange& colour, const RtBufferRange& albedo, const RtBufferRange& normal,
                         const RtBufferRange& depth) {
    if (!context_) throwError("RtScene::setOutputs before create");
    const RtBufferRange* outputs[4] = {&colour, &albedo, &normal, &depth};
    const uint32_t outputBindings[4] = {kRtBindOutColor, kRtBindOutAlbedo, kRtBindOutNormal, kRtBindOutDepth};
    // The two loops check the four ranges before anything changes, so a refused call leaves the
    // earlier bindings and outputPixels_ in force. VK_WHOLE_SIZE is refused because it is a
    // marker, not a byte count, and dividing it would give a meaningless pixel limit.
    for (const RtBufferRange* output : outputs) {
        if (output->buffer == VK_NULL_HANDLE || output->range == 0 || output->range == VK_WHOLE_SIZE) {
            throwError("RtScene::setOutputs needs four buffers with explicit, non-empty ranges");
        }
    }
    VkContext& d = *context_;
    for (const RtBufferRange* output : outputs) d.checkStorageBufferRange(output->range, "RtScene::setOutputs");
    // Descriptors must not change while submitted work uses them. The update also invalidates
    // command buffers already recorded with this set, so they have to be recorded again.
    vkDeviceWaitIdle(d.device);
    VkDescriptorBufferInfo infos[4];
    VkWriteDescriptorSet writes[4]{};
    for (uint32_t k = 0; k < 4; ++k) {
        infos[k] = {outputs[k]->buffer, outputs[k]->offset, outputs[k]->range};
        writes[k] = storageBufferWrite(set_, outputBindings[k], &infos[k]);
    }
    vkUpdateDescriptorSets(d.device, 4, writes, 0, nullptr);
    // A range of 65536 at 16 bytes a pixel and one of 16384 at 4 bytes both hold 4096 pixels; a
    // depth range of 16380 lowers the limit to 4095.
    outputsBound_ = true;
    // A trace may only cover as many pixels as the smallest output holds.
    outputPixels_ = std::min({colour.range / 16, albedo.range / 16, normal.range / 16, depth.range / 4});
}

void RtScene::recordTrace(VkCommandBuffer cmd, const RtScenePush& push) {
    if (!outputsBound_) throwError("RtScene::recordTrace before setOutputs");
    if (push.spp < 1 || push.spp > 1024) throwError("spp per dispatch must be 1..1024 (TDR guard)");
    // Widened first, since 65536 x 65536 would wrap to 0 in 32 bits and pass the size check.
    const uint64_t pixels = uint64_t{push.width} * push.height;
    // A zero side needs its own test, because zero pixels would fit any limit.
    if (push.width == 0 || push.height == 0 || pixels > outputPixels_) {
        throwError(
            format("RtScene::recordTrace: a %ux%u trace does not fit the bound outputs "
                   "(%llu pixels each)",
                   push.width, push.height, static_cast<unsigned long long>(outputPixels_)));
    }
    VkContext& d = *context_;
    const uint32_t maxInvocations = d.rtPipelineProperties.maxRayDispatchInvocationCount;
    if (maxInvocations != 0 && pixels > maxInvocations) {
        throwError(format("RtScene::recordTrace: a %ux%u trace exceeds the device's %u rays per dispatch", push.width,
                          push.height, maxInvocations));
    }
    // Records no barrier, so ordering traces against one another and against reads of the outputs
    // is up to the caller.
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, pipeline_);
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, layout_, 0, 1, &set_, 0, nullptr);
    vkCmdPushConstants(cmd, layout_, kRtStages, 0, sizeof(RtScenePush), &push);
    d.vkCmdTraceRaysKHR(cmd, &raygenRegion_, &missRegion_, &hitRegion_, &callableRegion_, push.width, push.height, 1);
}

// A null context_ marks a scene with nothing to release, which makes a second call return at once.
void RtScene::destroy() {
    if (!context_) return;
    VkContext& d = *context_;
    if (d.device) {
        // Submitted traces may still use these objects, and Vulkan forbids destroying them until
        // that work is done.
        vkDeviceWaitIdle(d.device);
        if (pipeline_) vkDestroyPipeline(d.device, pipeline_, nullptr);
        if (layout_) vkDestroyPipelineLayout(d.device, layout_, nullptr);
        if (dpool_) vkDestroyDescriptorPool(d.device, dpool_, nullptr);
        if (dsl_) vkDestroyDescriptorSetLayout(d.device, dsl_, nullptr);
        // The structures go before blasStorage_ and tlasStorage_, the buffers they live in.
        if (tlas_) d.vkDestroyAccelerationStructureKHR(d.device, tlas_, nullptr);
        if (blas_) d.vkDestroyAccelerationStructureKHR(d.device, blas_, nullptr);
        for (GpuBuffer* buffer :
             {&vertices_, &indices_, &triMaterials_, &materials_, &blasStorage_, &tlasStorage_, &instance_, &sbt_}) {
            d.destroyBuffer(*buffer);
        }
    }
    pipeline_ = VK_NULL_HANDLE;
    layout_ = VK_NULL_HANDLE;
    dpool_ = VK_NULL_HANDLE;
    dsl_ = VK_NULL_HANDLE;
    set_ = VK_NULL_HANDLE;
    tlas_ = VK_NULL_HANDLE;
    blas_ = VK_NULL_HANDLE;
    vertices_ = indices_ = triMaterials_ = materials_ = blasStorage_ = tlasStorage_ = instance_ = sbt_ = GpuBuffer{};
    raygenRegion_ = missRegion_ = hitRegion_ = callableRegion_ = VkStridedDeviceAddressRegionKHR{};
    triangleCount_ = 0;
    outputsBound_ = false;
    outputPixels_ = 0;
    scratchAlignment_ = 0;
    context_ = nullptr;
}

}  // namespace quorin
