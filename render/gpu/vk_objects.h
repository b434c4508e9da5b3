#pragma once

// Small builders for the Vulkan objects every ray-tracing renderer here makes the same way:
// shader modules, pipeline layouts, single-set descriptor pools and writes, acceleration
// structures and their timed builds, scratch and staging buffers, and shader binding tables.

#include "render/gpu/sbt_layout.h"
#include "render/gpu/vk_context.h"

#include <array>
#include <cstdint>
#include <vector>

namespace quorin {

// One shader module from embedded SPIR-V.
VkShaderModule createShaderModule(VkContext& d, const uint32_t* words, size_t byteSize);

// A pipeline layout of one descriptor set and one push-constant block at offset 0.
VkPipelineLayout createPipelineLayout(VkContext& d, VkDescriptorSetLayout setLayout, VkShaderStageFlags pushStages,
                                      uint32_t pushBytes);

// A pool for exactly one set, and that set. The pool is stored before the set is allocated, so
// an owner that frees `pool` cleans up after a failed allocation too.
void createSingleSetPool(VkContext& d, const VkDescriptorPoolSize* sizes, uint32_t sizeCount,
                         VkDescriptorSetLayout setLayout, VkDescriptorPool& pool, VkDescriptorSet& set);

// One storage-buffer descriptor write; `info` must outlive the update.
VkWriteDescriptorSet storageBufferWrite(VkDescriptorSet set, uint32_t binding, const VkDescriptorBufferInfo* info);
// One acceleration-structure descriptor write; `info` must outlive the update.
VkWriteDescriptorSet accelerationStructureWrite(VkDescriptorSet set, uint32_t binding,
                                                const VkWriteDescriptorSetAccelerationStructureKHR* info);

// The device's alignment for build scratch addresses, at least 1.
uint64_t accelScratchAlignment(const VkContext& d);
VkDeviceAddress accelerationStructureAddress(const VkContext& d, VkAccelerationStructureKHR as);

// Opaque triangles: float3 positions at `vertices` with the given stride, uint32 index triples.
VkAccelerationStructureGeometryKHR triangleGeometry(VkDeviceAddress vertices, uint32_t vertexStride, uint32_t maxVertex,
                                                    VkDeviceAddress indices);
// A tightly packed array of VkAccelerationStructureInstanceKHR records.
VkAccelerationStructureGeometryKHR instanceGeometry(VkDeviceAddress instances);
// A fast-trace build of one geometry; the destination and scratch are the caller's to fill.
VkAccelerationStructureBuildGeometryInfoKHR accelBuildInfo(VkAccelerationStructureTypeKHR type,
                                                           const VkAccelerationStructureGeometryKHR* geometry);
VkAccelerationStructureKHR createAccelerationStructure(VkContext& d, VkAccelerationStructureTypeKHR type,
                                                       VkBuffer buffer, uint64_t offset, uint64_t size);
// Records the builds in one command buffer, submits and waits; returns the GPU milliseconds
// (timestamp pair 0).
double runAccelerationStructureBuilds(VkContext& d, uint32_t count,
                                      const VkAccelerationStructureBuildGeometryInfoKHR* infos,
                                      const VkAccelerationStructureBuildRangeInfoKHR* const* ranges);

// A device-local build scratch buffer freed on every way out.
struct ScratchBuffer {
    VkContext& d;
    GpuBuffer buffer;
    ScratchBuffer(VkContext& ctx, uint64_t bytes);
    ~ScratchBuffer() { d.destroyBuffer(buffer); }
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;
};

// A host-visible, coherent upload buffer (transfer source) freed on every way out.
struct StagingBuffer {
    VkContext& d;
    GpuBuffer buffer;
    StagingBuffer(VkContext& ctx, uint64_t bytes);
    ~StagingBuffer() { d.destroyBuffer(buffer); }
    StagingBuffer(const StagingBuffer&) = delete;
    StagingBuffer& operator=(const StagingBuffer&) = delete;
};

// A host-visible binding table holding the three group handles, and its four trace regions
// (ray generation, miss, hit, callable).
struct ShaderBindingTable {
    GpuBuffer buffer;
    std::array<VkStridedDeviceAddressRegionKHR, 4> regions{};
};
ShaderBindingTable createShaderBindingTable(VkContext& d, const std::vector<uint8_t>& handles);

}  // namespace quorin
