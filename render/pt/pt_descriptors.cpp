// Buffers with host data, the one descriptor set of the 21 bindings, and the grow-only
// accumulation and noise buffers.
#include <algorithm>
#include <cstring>

#include "render/gpu/vk_objects.h"
#include "render/gpu/vk_result.h"
#include "render/pt/path_tracer.h"

namespace quorin {
namespace {

// Upper bound for one staging allocation, 64 MiB. Larger data goes through the same staging buffer
// in several rounds, so the size of a scene array does not decide how much host-visible memory an
// upload takes.
constexpr uint64_t kStagingChunk = 64ull << 20;

// Given both to every descriptor binding and to the pipeline layout. A shader stage added to the
// pipeline needs its bit here before it can read the bindings.
constexpr VkShaderStageFlags kRtStages = VK_SHADER_STAGE_RAYGEN_BIT_KHR | VK_SHADER_STAGE_ANY_HIT_BIT_KHR |
                                         VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR | VK_SHADER_STAGE_MISS_BIT_KHR;

// Copies one piece of data to the same offset in the target as it has in the source; the staging
// buffer is filled from its start each time. The piece must fit in the staging buffer, and the
// target needs transfer-destination usage.
void copyThroughStaging(VkContext& d, StagingBuffer& staging, const GpuBuffer& target, const void* data,
                        uint64_t offset, uint64_t bytes) {
    std::memcpy(staging.buffer.mapped, static_cast<const uint8_t*>(data) + offset, bytes);
    VkCommandBuffer cmd = d.beginOneShot();
    VkBufferCopy region{0, offset, bytes};
    vkCmdCopyBuffer(cmd, staging.buffer.buffer, target.buffer, 1, &region);
    // The wait is what lets a caller reuse the staging buffer: without it the next memcpy could
    // overwrite bytes the GPU is still copying.
    d.submitAndWait(cmd);
}

}  // namespace

// Creates a device-local buffer and fills it before returning. The caller owns the result and
// releases it with destroyBuffer. Empty data still gives a real 16-byte buffer, because Vulkan
// allows no buffer of size zero and each binding in the set needs a handle to point at.
GpuBuffer PathTracer::createBufferWithData(const void* data, uint64_t bytes, VkBufferUsageFlags usage) {
    VkContext& d = *dev_;
    // Also a transfer source, so that what the shaders read can be read back and checked.
    GpuBuffer target = d.createBuffer(std::max<uint64_t>(16, bytes),
                                      usage | VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                                      VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false);
    // With nothing to copy, data is not read and may be null; the 16 bytes stay undefined, so
    // shaders must go by their counts and not by the buffer size.
    if (bytes == 0) return target;
    // The target is not yet in the caller's hands here, so a failed staging allocation or
    // submission has to release it before the exception goes on.
    try {
        const uint64_t chunk = std::min(bytes, kStagingChunk);
        StagingBuffer staging(d, chunk);
        // The last round carries the remainder: 150 MiB is sent as 64, 64 and 22 MiB, at offsets
        // 0, 64 and 128 MiB.
        for (uint64_t offset = 0; offset < bytes; offset += chunk) {
            copyThroughStaging(d, staging, target, data, offset, std::min(chunk, bytes - offset));
        }
    } catch (...) {
        d.destroyBuffer(target);
        throw;
    }
    return target;
}

// Overwrites the start of an existing buffer, which must hold at least the given number of bytes.
// Unlike createBufferWithData it does not split the data: the staging buffer is as large as the
// data itself, so this suits small uploads.
void PathTracer::uploadToBuffer(GpuBuffer& target, const void* data, uint64_t bytes) {
    VkContext& d = *dev_;
    StagingBuffer staging(d, std::max<uint64_t>(16, bytes));
    if (bytes > 0) copyThroughStaging(d, staging, target, data, 0, bytes);
}

// The single table that ties binding numbers to buffers; writeDescriptors and bindingBuffer both
// walk it. It points at the members, not at Vulkan handles, so a recreated buffer is picked up on
// the next walk. The entries must fill all kStorageBindings places: a missing one would be a null
// pointer that writeDescriptors dereferences.
std::array<PathTracer::BufferBinding, PathTracer::kStorageBindings> PathTracer::storageBuffers() const {
    return {{{kBindPositions, &positions_},
             {kBindIndices, &indices_},
             {kBindNormals, &normals_},
             {kBindTriSlots, &triSlots_},
             {kBindMeshes, &meshes_},
             {kBindInstances, &instances_},
             {kBindInstMaterials, &instMaterials_},
             {kBindMaterials, &materials_},
             {kBindLights, &lights_},
             {kBindAlias, &alias_},
             {kBindAccum, &accum_},
             {kBindLut, &lut_},
             {kBindTexInfo, &texInfo_},
             {kBindMatTex, &matTex_},
             {kBindUvs, &uvs_},
             {kBindTangents, &tangents_},
             {kBindEnvAlias, &envAliasBuf_},
             {kBindAccumHalf, &accumHalf_},
             {kBindNoise, &noise_}}};
}

// Returns null for a binding that is not a storage buffer, which includes the TLAS and the texture
// array. A buffer that is not created yet still gives a non-null pointer, with a null handle
// inside.
const GpuBuffer* PathTracer::bindingBuffer(uint32_t binding) const {
    for (const BufferBinding& b : storageBuffers())
        if (b.binding == binding) return b.buffer;
    return nullptr;
}

// Creates the set layout, the pipeline layout and a pool with its one set. It overwrites the
// members without releasing what they held, so destroyDescriptorLayout must run before a second
// call. The texture count is fixed in the layout; more textures than slots need a new layout and,
// with it, new pipelines.
void PathTracer::createDescriptorLayout(uint32_t textureSlots) {
    VkContext& d = *dev_;
    // A binding with a descriptor count of zero cannot be used by a shader, so a scene without
    // textures still gets one slot.
    textureSlots_ = std::max(textureSlots, 1u);
    std::vector<VkDescriptorSetLayoutBinding> bindings(kBindingCount);
    // Binding numbers equal vector indices, so they must run from 0 to kBindingCount - 1 without
    // gaps. Each starts as a storage buffer, and the two exceptions are patched afterwards.
    for (uint32_t b = 0; b < kBindingCount; ++b) {
        VkDescriptorSetLayoutBinding& x = bindings[b];
        x.binding = b;
        x.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        x.descriptorCount = 1;
        x.stageFlags = kRtStages;
    }
    bindings[kBindTlas].descriptorType = VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR;
    bindings[kBindTextures].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    bindings[kBindTextures].descriptorCount = textureSlots_;

    VkDescriptorSetLayoutCreateInfo dli{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    dli.bindingCount = uint32_t(bindings.size());
    dli.pBindings = bindings.data();
    QUORIN_VK_CHECK(vkCreateDescriptorSetLayout(d.device, &dli, nullptr, &dsl_));

    layout_ = createPipelineLayout(d, dsl_, kRtStages, sizeof(PtPush));

    // The pool has to cover exactly what the layout asks of one set. A new storage binding
    // therefore means raising kStorageBindings as well as kBindingCount.
    const VkDescriptorPoolSize sizes[3] = {
        {VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, 1},
        {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, kStorageBindings},
        {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, textureSlots_},
    };
    createSingleSetPool(d, sizes, 3, dsl_, dpool_, set_);
}

// Points the whole set at the current handles. It must run after the scene buffers, the textures
// and the TLAS exist, again whenever one of them is recreated, and while no submitted work uses
// the set.
void PathTracer::writeDescriptors() {
    VkContext& d = *dev_;
    auto bufferInfo = [](const GpuBuffer& b) { return VkDescriptorBufferInfo{b.buffer, 0, VK_WHOLE_SIZE}; };
    auto bufferWrite = [&](uint32_t binding, const VkDescriptorBufferInfo* info) {
        return storageBufferWrite(set_, binding, info);
    };

    // 1. The TLAS and the storage buffers that hold scene data (the accumulation and noise
    // buffers are written below, once they exist).
    VkWriteDescriptorSetAccelerationStructureKHR asInfo{
        VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR};
    asInfo.accelerationStructureCount = 1;
    asInfo.pAccelerationStructures = &tlas_;
    std::vector<VkWriteDescriptorSet> writes;
    writes.push_back(accelerationStructureWrite(set_, kBindTlas, &asInfo));
    // The writes keep pointers into this array until vkUpdateDescriptorSets runs. Its fixed size
    // keeps the elements in place, where a growing vector could move them.
    std::array<VkDescriptorBufferInfo, kStorageBindings> infos{};
    size_t used = 0;
    for (const BufferBinding& b : storageBuffers()) {
        if (b.binding == kBindAccum || b.binding == kBindAccumHalf || b.binding == kBindNoise) continue;
        infos[used] = bufferInfo(*b.buffer);
        writes.push_back(bufferWrite(b.binding, &infos[used++]));
    }

    // 2. The texture array, cut or padded to textureSlots_ elements.
    std::vector<VkDescriptorImageInfo> images(textureSlots_);
    // Each slot gets a valid image, as the layout declares the full array. With 8 slots and 5
    // textures, slots 5 to 7 repeat texture 0, so at least one image info must exist.
    for (uint32_t i = 0; i < textureSlots_; ++i) {
        images[i] = i < textures_.imageInfos.size() ? textures_.imageInfos[i] : textures_.imageInfos[0];
    }
    VkWriteDescriptorSet texWrite{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    texWrite.dstSet = set_;
    texWrite.dstBinding = kBindTextures;
    texWrite.descriptorCount = textureSlots_;
    texWrite.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    texWrite.pImageInfo = images.data();
    writes.push_back(texWrite);
    vkUpdateDescriptorSets(d.device, uint32_t(writes.size()), writes.data(), 0, nullptr);

    // 3. The accumulation buffers, once they exist.
    if (accum_.buffer != VK_NULL_HANDLE) {
        const VkDescriptorBufferInfo accumInfos[2] = {bufferInfo(accum_), bufferInfo(accumHalf_)};
        const VkWriteDescriptorSet accumWrites[2] = {bufferWrite(kBindAccum, &accumInfos[0]),
                                                     bufferWrite(kBindAccumHalf, &accumInfos[1])};
        vkUpdateDescriptorSets(d.device, 2, accumWrites, 0, nullptr);
    }

    // 4. The noise buffer.
    ensureNoiseBuffer(1024);
    // Needed even though ensureNoiseBuffer writes the binding itself: it returns early when the
    // buffer is already large enough, and a newly allocated set would then be left without its
    // noise binding.
    const VkDescriptorBufferInfo noiseInfo = bufferInfo(noise_);
    const VkWriteDescriptorSet noiseWrite = bufferWrite(kBindNoise, &noiseInfo);
    vkUpdateDescriptorSets(d.device, 1, &noiseWrite, 0, nullptr);
}

// The set is not freed by itself, since destroying the pool frees it. The handles are nulled so
// that a second call does nothing and the ensure functions see that there is no set to update.
void PathTracer::destroyDescriptorLayout() {
    if (!dev_) return;
    VkContext& d = *dev_;
    if (layout_ != VK_NULL_HANDLE) vkDestroyPipelineLayout(d.device, layout_, nullptr);
    if (dpool_ != VK_NULL_HANDLE) vkDestroyDescriptorPool(d.device, dpool_, nullptr);
    if (dsl_ != VK_NULL_HANDLE) vkDestroyDescriptorSetLayout(d.device, dsl_, nullptr);
    layout_ = VK_NULL_HANDLE;
    dpool_ = VK_NULL_HANDLE;
    dsl_ = VK_NULL_HANDLE;
    set_ = VK_NULL_HANDLE;
}

// Makes room for at least the given number of pixels and never shrinks. Each buffer takes 16 bytes
// per pixel, so 1920 x 1080 needs 33,177,600 bytes in each of the two. Growing discards the
// accumulated samples; a call that already fits leaves them alone and does not clear them.
void PathTracer::ensureAccumulation(uint64_t pixels) {
    VkContext& d = *dev_;
    if (accum_.buffer != VK_NULL_HANDLE && accumPixels_ >= pixels) return;
    // Submitted work may still use the old buffers and the set that names them, so both must be
    // idle before the buffers are destroyed and the set is rewritten.
    vkDeviceWaitIdle(d.device);
    d.destroyBuffer(accum_);
    d.destroyBuffer(accumHalf_);
    const VkBufferUsageFlags usage =
        VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    accum_ = d.createBuffer(16 * pixels, usage, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false);
    accumHalf_ = d.createBuffer(16 * pixels, usage, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false);
    accumPixels_ = pixels;
    // New memory holds garbage; pixels a region render never touches must read as zero.
    VkCommandBuffer cmd = d.beginOneShot();
    vkCmdFillBuffer(cmd, accum_.buffer, 0, VK_WHOLE_SIZE, 0);
    vkCmdFillBuffer(cmd, accumHalf_.buffer, 0, VK_WHOLE_SIZE, 0);
    d.submitAndWait(cmd);
    // Before the layout exists there is no set to update; writeDescriptors binds these buffers
    // later.
    if (set_ != VK_NULL_HANDLE) {
        const VkDescriptorBufferInfo infos[2] = {{accum_.buffer, 0, VK_WHOLE_SIZE},
                                                 {accumHalf_.buffer, 0, VK_WHOLE_SIZE}};
        const VkWriteDescriptorSet w[2] = {storageBufferWrite(set_, kBindAccum, &infos[0]),
                                           storageBufferWrite(set_, kBindAccumHalf, &infos[1])};
        vkUpdateDescriptorSets(d.device, 2, w, 0, nullptr);
    }
}

// Grows like the accumulation buffers, at 16 bytes per block and at least one block; 1024 blocks
// make 16,384 bytes. The old contents are not carried over and the new ones are undefined, so the
// caller has to fill the buffer after it grows.
void PathTracer::ensureNoiseBuffer(uint64_t blocks) {
    VkContext& d = *dev_;
    const uint64_t bytes = 16 * std::max<uint64_t>(1, blocks);
    if (noise_.buffer != VK_NULL_HANDLE && noise_.size >= bytes) return;
    vkDeviceWaitIdle(d.device);
    d.destroyBuffer(noise_);
    // Host-visible memory lets the CPU write the blocks without a staging copy, and coherent
    // memory needs no explicit flush.
    noise_ = d.createBuffer(bytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT |
                                VK_MEMORY_PROPERTY_HOST_CACHED_BIT,
                            false);
    if (set_ != VK_NULL_HANDLE) {
        const VkDescriptorBufferInfo info{noise_.buffer, 0, VK_WHOLE_SIZE};
        const VkWriteDescriptorSet w = storageBufferWrite(set_, kBindNoise, &info);
        vkUpdateDescriptorSets(d.device, 1, &w, 0, nullptr);
    }
}

}  // namespace quorin
