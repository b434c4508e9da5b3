/*
 * Builds the Vulkan objects a ray tracer needs on top of VkContext: shader modules, pipeline
 * layouts, descriptor sets, acceleration structures, helper buffers and the shader binding table.
 * For an acceleration structure, a geometry description goes into a build info, a structure is
 * created inside a buffer, and the build is then recorded, submitted and timed in one call. The
 * acceleration-structure calls go through function pointers that createDevice loads, so the device
 * must exist first. Several helpers return structures that keep the caller's pointers, and what
 * those point to must live until Vulkan has read it.
 */
#include "render/gpu/vk_objects.h"

#include <algorithm>
#include <cstring>

#include "common/align.h"
#include "render/gpu/vk_result.h"

namespace quorin {

// byteSize counts bytes, not words, and must be a multiple of 4: 100 words of SPIR-V are passed as
// 400. The words are no longer needed once this returns.
VkShaderModule createShaderModule(VkContext& d, const uint32_t* words, size_t byteSize) {
    VkShaderModuleCreateInfo mi{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    mi.codeSize = byteSize;
    mi.pCode = words;
    VkShaderModule m = VK_NULL_HANDLE;
    QUORIN_VK_CHECK(vkCreateShaderModule(d.device, &mi, nullptr, &m));
    return m;
}

// The layout has one descriptor set and one push-constant range starting at offset 0. pushBytes
// must be a non-zero multiple of 4 within the device limit, and later pushes must name the same
// stages.
VkPipelineLayout createPipelineLayout(VkContext& d, VkDescriptorSetLayout setLayout, VkShaderStageFlags pushStages,
                                      uint32_t pushBytes) {
    VkPushConstantRange range{pushStages, 0, pushBytes};
    VkPipelineLayoutCreateInfo pli{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    pli.setLayoutCount = 1;
    pli.pSetLayouts = &setLayout;
    pli.pushConstantRangeCount = 1;
    pli.pPushConstantRanges = &range;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    QUORIN_VK_CHECK(vkCreatePipelineLayout(d.device, &pli, nullptr, &layout));
    return layout;
}

// sizes must cover the descriptors setLayout asks for. pool is written before the set is
// allocated, so if the allocation throws, the caller still holds a pool to destroy. The set cannot
// be freed alone; it goes with the pool.
void createSingleSetPool(VkContext& d, const VkDescriptorPoolSize* sizes, uint32_t sizeCount,
                         VkDescriptorSetLayout setLayout, VkDescriptorPool& pool, VkDescriptorSet& set) {
    VkDescriptorPoolCreateInfo dpi{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    dpi.maxSets = 1;
    dpi.poolSizeCount = sizeCount;
    dpi.pPoolSizes = sizes;
    QUORIN_VK_CHECK(vkCreateDescriptorPool(d.device, &dpi, nullptr, &pool));
    VkDescriptorSetAllocateInfo dai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    dai.descriptorPool = pool;
    dai.descriptorSetCount = 1;
    dai.pSetLayouts = &setLayout;
    QUORIN_VK_CHECK(vkAllocateDescriptorSets(d.device, &dai, &set));
}

// Only the pointer info is kept, so the buffer info must live until vkUpdateDescriptorSets has
// run.
VkWriteDescriptorSet storageBufferWrite(VkDescriptorSet set, uint32_t binding, const VkDescriptorBufferInfo* info) {
    VkWriteDescriptorSet w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    w.dstSet = set;
    w.dstBinding = binding;
    w.descriptorCount = 1;
    w.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    w.pBufferInfo = info;
    return w;
}

VkWriteDescriptorSet accelerationStructureWrite(VkDescriptorSet set, uint32_t binding,
                                                const VkWriteDescriptorSetAccelerationStructureKHR* info) {
    VkWriteDescriptorSet w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    // Acceleration structures have no pointer field of their own in the write, so they travel in
    // the pNext chain. The count inside info must match descriptorCount, which is 1.
    w.pNext = info;
    w.dstSet = set;
    w.dstBinding = binding;
    w.descriptorCount = 1;
    w.descriptorType = VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR;
    return w;
}

uint64_t accelScratchAlignment(const VkContext& d) {
    VkPhysicalDeviceAccelerationStructurePropertiesKHR as{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_PROPERTIES_KHR};
    VkPhysicalDeviceProperties2 p{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
    p.pNext = &as;
    vkGetPhysicalDeviceProperties2(d.gpu.phys, &p);
    // The lower bound of 1 keeps the result usable as a divisor or rounding step: a reported 0
    // gives 1, and 128 stays 128.
    return std::max<uint64_t>(1, as.minAccelerationStructureScratchOffsetAlignment);
}

VkDeviceAddress accelerationStructureAddress(const VkContext& d, VkAccelerationStructureKHR as) {
    VkAccelerationStructureDeviceAddressInfoKHR ai{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_DEVICE_ADDRESS_INFO_KHR};
    ai.accelerationStructure = as;
    return d.vkGetAccelerationStructureDeviceAddressKHR(d.device, &ai);
}

// maxVertex is the highest vertex index, not the count, so 100 vertices give 99. Each vertex
// starts with three 32-bit floats, and the next one follows vertexStride bytes later. Opaque
// geometry skips any-hit shaders unless a ray or instance overrides it.
VkAccelerationStructureGeometryKHR triangleGeometry(VkDeviceAddress vertices, uint32_t vertexStride, uint32_t maxVertex,
                                                    VkDeviceAddress indices) {
    VkAccelerationStructureGeometryKHR g{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
    g.geometryType = VK_GEOMETRY_TYPE_TRIANGLES_KHR;
    g.flags = VK_GEOMETRY_OPAQUE_BIT_KHR;
    auto& tri = g.geometry.triangles;
    tri = {VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_TRIANGLES_DATA_KHR};
    tri.vertexFormat = VK_FORMAT_R32G32B32_SFLOAT;
    tri.vertexData.deviceAddress = vertices;
    tri.vertexStride = vertexStride;
    tri.maxVertex = maxVertex;
    tri.indexType = VK_INDEX_TYPE_UINT32;
    tri.indexData.deviceAddress = indices;
    return g;
}

VkAccelerationStructureGeometryKHR instanceGeometry(VkDeviceAddress instances) {
    VkAccelerationStructureGeometryKHR g{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
    g.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
    g.geometry.instances = {VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR};
    // The address points to the instance records themselves, packed one after another, not to a
    // list of pointers to them.
    g.geometry.instances.arrayOfPointers = VK_FALSE;
    g.geometry.instances.data.deviceAddress = instances;
    return g;
}

// Leaves the destination and the scratch address empty. That is enough for a size query, but the
// caller must fill in both before a build. Without the allow-update flag, the result can be
// rebuilt but not updated in place.
VkAccelerationStructureBuildGeometryInfoKHR accelBuildInfo(VkAccelerationStructureTypeKHR type,
                                                           const VkAccelerationStructureGeometryKHR* geometry) {
    VkAccelerationStructureBuildGeometryInfoKHR bi{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
    bi.type = type;
    bi.flags = VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR;
    bi.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    bi.geometryCount = 1;
    bi.pGeometries = geometry;
    return bi;
}

// The structure lives inside buffer, which must outlast it and have acceleration-structure storage
// usage. offset must be a multiple of 256.
VkAccelerationStructureKHR createAccelerationStructure(VkContext& d, VkAccelerationStructureTypeKHR type,
                                                       VkBuffer buffer, uint64_t offset, uint64_t size) {
    VkAccelerationStructureCreateInfoKHR ci{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_CREATE_INFO_KHR};
    ci.buffer = buffer;
    ci.offset = offset;
    ci.size = size;
    ci.type = type;
    VkAccelerationStructureKHR as = VK_NULL_HANDLE;
    QUORIN_VK_CHECK(d.vkCreateAccelerationStructureKHR(d.device, &ci, nullptr, &as));
    return as;
}

// Builds in one call have no order among them, so their scratch ranges must not overlap, and a
// top-level structure needs a later call than the bottom-level ones it refers to. Pair 0 is taken
// for the timing and is read only after the wait. The result is GPU time, not the wall time
// submitAndWait returns.
double runAccelerationStructureBuilds(VkContext& d, uint32_t count,
                                      const VkAccelerationStructureBuildGeometryInfoKHR* infos,
                                      const VkAccelerationStructureBuildRangeInfoKHR* const* ranges) {
    VkCommandBuffer cmd = d.beginOneShot();
    d.beginTimestamp(cmd, 0);
    d.vkCmdBuildAccelerationStructuresKHR(cmd, count, infos, ranges);
    d.endTimestamp(cmd, 0);
    d.submitAndWait(cmd);
    return readTimestampMs(d, 0);
}

ScratchBuffer::ScratchBuffer(VkContext& ctx, uint64_t bytes) : d(ctx) {
    // Builds take scratch memory by device address, hence the address usage. Nothing is aligned
    // here; accelScratchAlignment gives the alignment an address must meet.
    buffer = d.createBuffer(bytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
                            VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false);
}

StagingBuffer::StagingBuffer(VkContext& ctx, uint64_t bytes) : d(ctx) {
    // Coherent memory makes CPU writes through the mapping visible to the GPU without an explicit
    // flush.
    buffer = d.createBuffer(bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, false);
}

// handles must hold at least three handles of h bytes, in the order ray generation, miss, hit.
ShaderBindingTable createShaderBindingTable(VkContext& d, const std::vector<uint8_t>& handles) {
    const auto& rt = d.rtPipelineProperties;
    const uint32_t h = rt.shaderGroupHandleSize;
    const SbtLayout l = sbtLayout(h, rt.shaderGroupHandleAlignment, rt.shaderGroupBaseAlignment);
    ShaderBindingTable t;
    t.buffer = d.createBuffer(l.bufferBytes,
                              VK_BUFFER_USAGE_SHADER_BINDING_TABLE_BIT_KHR | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
                              VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, false);
    // The buffer's own address may not meet the base alignment. With address 4112 and alignment
    // 64, base is 4160, and the mapped pointer moves by the same 48 bytes so that the CPU writes
    // where the GPU will read.
    const uint64_t base = roundUpToMultiple(t.buffer.address, rt.shaderGroupBaseAlignment);
    uint8_t* mapped = static_cast<uint8_t*>(t.buffer.mapped) + (base - t.buffer.address);
    // Handles are tightly packed in the source but one region apart in the table. With h = 32 and
    // a region of 64, group 2 is copied from byte 64 to byte 128.
    for (uint32_t g = 0; g < 3; ++g) std::memcpy(mapped + g * l.region, handles.data() + g * h, h);
    // Vulkan requires the ray-generation region's size to equal its stride, so both are the full
    // region here, while miss and hit hold a single record of l.stride bytes.
    t.regions[0] = {base, l.region, l.region};
    t.regions[1] = {base + l.region, l.stride, l.stride};
    t.regions[2] = {base + 2 * l.region, l.stride, l.stride};
    // The fourth region is for callable shaders; zeros mean there are none.
    t.regions[3] = {0, 0, 0};
    return t;
}

}  // namespace quorin
