// Bottom-level structures (one per mesh plus the light quad), built in bounded submissions,
// and the top-level structure over the instances and light quads.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "common/error.h"
#include "common/format.h"
#include "common/log.h"
#include "render/pt/accel_records.h"
#include "render/pt/light_records.h"
#include "render/pt/path_tracer.h"
#include "render/gpu/vk_result.h"

namespace quorin {
namespace {

uint64_t scratchAlignment(const VkContext& d) {
    VkPhysicalDeviceAccelerationStructurePropertiesKHR as{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_PROPERTIES_KHR};
    VkPhysicalDeviceProperties2 p{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
    p.pNext = &as;
    vkGetPhysicalDeviceProperties2(d.gpu.phys, &p);
    return std::max<uint64_t>(1, as.minAccelerationStructureScratchOffsetAlignment);
}

// A device-local scratch buffer freed on every way out.
struct Scratch {
    VkContext& d;
    GpuBuffer buffer;
    Scratch(VkContext& ctx, uint64_t bytes) : d(ctx) {
        buffer = d.createBuffer(bytes,
                                VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
                                    VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
                                VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false);
    }
    ~Scratch() { d.destroyBuffer(buffer); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

VkDeviceAddress accelAddress(const VkContext& d, VkAccelerationStructureKHR as) {
    VkAccelerationStructureDeviceAddressInfoKHR ai{
        VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_DEVICE_ADDRESS_INFO_KHR};
    ai.accelerationStructure = as;
    return d.vkGetAccelerationStructureDeviceAddressKHR(d.device, &ai);
}

}  // namespace

void PathTracer::buildBlases(const Scene& scene) {
    VkContext& d = *dev_;
    const auto start = std::chrono::steady_clock::now();
    loadStats_.blasGpuMs = 0;
    loadStats_.maxSubmissionMs = 0;
    loadStats_.blasSubmissions = 0;
    const uint64_t a = scratchAlignment(d);

    const size_t N = scene.meshes.size() + 1;
    std::vector<VkAccelerationStructureGeometryKHR> geometries(N);
    std::vector<uint32_t> primitives(N);
    std::vector<uint64_t> sizes(N), scratch(N), offsets(N);
    uint64_t total = 0;
    for (size_t i = 0; i < N; ++i) {
        const bool quad = i + 1 == N;
        const uint32_t firstVertex = quad ? lightQuadVertex_ : meshVertexOffsets_[i];
        const uint32_t firstTriangle = quad ? lightQuadTriangle_ : meshTriangleOffsets_[i];
        const uint32_t vertices = quad ? 4 : meshInfo_[i].vertexCount;
        primitives[i] = quad ? 2 : meshInfo_[i].triangleCount;

        VkAccelerationStructureGeometryKHR& g = geometries[i];
        g = {VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
        g.geometryType = VK_GEOMETRY_TYPE_TRIANGLES_KHR;
        g.flags = VK_GEOMETRY_OPAQUE_BIT_KHR;
        auto& tri = g.geometry.triangles;
        tri = {VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_TRIANGLES_DATA_KHR};
        tri.vertexFormat = VK_FORMAT_R32G32B32_SFLOAT;
        tri.vertexData.deviceAddress = positions_.address + 12ull * firstVertex;
        tri.vertexStride = 12;
        tri.maxVertex = vertices > 0 ? vertices - 1 : 0;
        tri.indexType = VK_INDEX_TYPE_UINT32;
        tri.indexData.deviceAddress = indices_.address + 12ull * firstTriangle;

        VkAccelerationStructureBuildGeometryInfoKHR bi{
            VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
        bi.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
        bi.flags = VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR;
        bi.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
        bi.geometryCount = 1;
        bi.pGeometries = &g;
        VkAccelerationStructureBuildSizesInfoKHR si{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR};
        d.vkGetAccelerationStructureBuildSizesKHR(d.device, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR,
                                                  &bi, &primitives[i], &si);
        sizes[i] = roundUpToMultiple(si.accelerationStructureSize, 256);
        scratch[i] = roundUpToMultiple(si.buildScratchSize, a);
        offsets[i] = total;
        total += sizes[i];
    }

    blasBuffer_ = d.createBuffer(total,
                                 VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_STORAGE_BIT_KHR |
                                     VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
                                 VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false);
    loadStats_.blasBytes = blasBuffer_.allocSize;
    blas_.assign(N, VK_NULL_HANDLE);
    for (size_t i = 0; i < N; ++i) {
        VkAccelerationStructureCreateInfoKHR ci{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_CREATE_INFO_KHR};
        ci.buffer = blasBuffer_.buffer;
        ci.offset = offsets[i];
        ci.size = sizes[i];
        ci.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
        QUORIN_VK_CHECK(d.vkCreateAccelerationStructureKHR(d.device, &ci, nullptr, &blas_[i]));
    }

    std::vector<uint64_t> triangles(primitives.begin(), primitives.end());
    const std::vector<BlasBatch> batches = planBlasBatches(triangles);
    uint64_t largest = 0;
    for (const BlasBatch& b : batches) {
        uint64_t need = 0;
        for (size_t k = 0; k < b.count; ++k) need += scratch[b.first + k];
        largest = std::max(largest, need);
    }
    Scratch scratchBuffer(d, largest + a);
    loadStats_.peakScratchBytes = scratchBuffer.buffer.allocSize;
    const uint64_t base = roundUpToMultiple(scratchBuffer.buffer.address, a);

    for (size_t bn = 0; bn < batches.size(); ++bn) {
        const BlasBatch& b = batches[bn];
        std::vector<VkAccelerationStructureBuildGeometryInfoKHR> infos(b.count);
        std::vector<VkAccelerationStructureBuildRangeInfoKHR> ranges(b.count);
        std::vector<const VkAccelerationStructureBuildRangeInfoKHR*> rangePtrs(b.count);
        uint64_t offset = 0;
        for (size_t k = 0; k < b.count; ++k) {
            const size_t i = b.first + k;
            VkAccelerationStructureBuildGeometryInfoKHR& bi = infos[k];
            bi = {VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
            bi.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
            bi.flags = VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR;
            bi.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
            bi.dstAccelerationStructure = blas_[i];
            bi.geometryCount = 1;
            bi.pGeometries = &geometries[i];
            bi.scratchData.deviceAddress = base + offset;
            offset += scratch[i];
            ranges[k] = {primitives[i], 0, 0, 0};
            rangePtrs[k] = &ranges[k];
        }
        VkCommandBuffer cmd = d.beginOneShot();
        d.beginTimestamp(cmd, 0);
        d.vkCmdBuildAccelerationStructuresKHR(cmd, uint32_t(infos.size()), infos.data(), rangePtrs.data());
        d.endTimestamp(cmd, 0);
        d.submitAndWait(cmd);
        const double ms = readTimestampMs(d, 0);
        loadStats_.blasGpuMs += ms;
        loadStats_.maxSubmissionMs = std::max(loadStats_.maxSubmissionMs, ms);
        loadStats_.blasSubmissions += 1;
        if (logDetails_) {
            log("BLAS batch %u: %zu BLAS, %zu triangles, GPU %.3f ms", unsigned(bn + 1), b.count,
                size_t(b.triangles), ms);
        }
        if (ms > kBuildBackstopMs) {
            throwError(format("a BLAS build submission took %.1f ms (TDR backstop %.0f ms)", ms,
                              kBuildBackstopMs));
        }
    }
    loadStats_.blasCount = uint32_t(N);
    loadStats_.accelWallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

uint64_t PathTracer::blasAddress(uint32_t meshIndex) const {
    auto it = replacementBlas_.find(meshIndex);
    return accelAddress(*dev_, it != replacementBlas_.end() ? it->second.second : blas_[meshIndex]);
}

void PathTracer::buildTlas(const Scene& scene) {
    VkContext& d = *dev_;
    const uint64_t a = scratchAlignment(d);
    std::vector<uint64_t> addresses(blas_.size());
    for (size_t m = 0; m < blas_.size(); ++m) addresses[m] = blasAddress(uint32_t(m));

    if (scene.instances.size() >= (size_t(1) << 23)) {
        throwError("too many instances for the 23-bit instance index");
    }
    checkLightCount(lightQuads_.size());
    std::vector<VkAccelerationStructureInstanceKHR> records;
    records.reserve(scene.instances.size() + lightQuads_.size());
    for (size_t i = 0; i < scene.instances.size(); ++i) {
        const Instance& inst = scene.instances[i];
        const Transform3x4& t = inst.transforms.empty() ? kIdentityTransform : inst.transforms[0];
        records.push_back(tlasInstance(t.data(), uint32_t(i), instanceMask(inst.flags),
                                       tlasRecordFlags(instanceCutout_[i]),
                                       addresses[meshIndex_.at(inst.meshId)]));
    }
    const uint64_t quadAddress = addresses.back();
    for (size_t i = 0; i < lightQuads_.size(); ++i) {
        records.push_back(tlasInstance(lightQuads_[i].data(), lightQuadCustomIndex(i),
                                       lightQuadMasks_[i], tlasRecordFlags(lightQuadDisk_[i]),
                                       quadAddress));
    }
    tlasInstances_ = createBufferWithData(
        records.data(), records.size() * sizeof(VkAccelerationStructureInstanceKHR),
        VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT |
            VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR);

    VkAccelerationStructureGeometryKHR g{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
    g.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
    g.geometry.instances = {VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR};
    g.geometry.instances.arrayOfPointers = VK_FALSE;
    g.geometry.instances.data.deviceAddress = tlasInstances_.address;
    g.flags = 0;
    VkAccelerationStructureBuildGeometryInfoKHR bi{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
    bi.type = VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR;
    bi.flags = VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR;
    bi.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    bi.geometryCount = 1;
    bi.pGeometries = &g;
    const uint32_t count = uint32_t(records.size());
    VkAccelerationStructureBuildSizesInfoKHR si{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR};
    d.vkGetAccelerationStructureBuildSizesKHR(d.device, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR,
                                              &bi, &count, &si);

    tlasBuffer_ = d.createBuffer(si.accelerationStructureSize,
                                 VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_STORAGE_BIT_KHR |
                                     VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
                                 VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false);
    loadStats_.tlasBytes = tlasInstances_.allocSize + tlasBuffer_.allocSize;
    VkAccelerationStructureCreateInfoKHR ci{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_CREATE_INFO_KHR};
    ci.buffer = tlasBuffer_.buffer;
    ci.offset = 0;
    ci.size = si.accelerationStructureSize;
    ci.type = VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR;
    QUORIN_VK_CHECK(d.vkCreateAccelerationStructureKHR(d.device, &ci, nullptr, &tlas_));

    Scratch scratchBuffer(d, si.buildScratchSize + a);
    bi.dstAccelerationStructure = tlas_;
    bi.scratchData.deviceAddress = roundUpToMultiple(scratchBuffer.buffer.address, a);
    VkAccelerationStructureBuildRangeInfoKHR range{count, 0, 0, 0};
    const VkAccelerationStructureBuildRangeInfoKHR* rangePtr = &range;
    VkCommandBuffer cmd = d.beginOneShot();
    d.beginTimestamp(cmd, 0);
    d.vkCmdBuildAccelerationStructuresKHR(cmd, 1, &bi, &rangePtr);
    d.endTimestamp(cmd, 0);
    d.submitAndWait(cmd);
    loadStats_.tlasGpuMs = readTimestampMs(d, 0);
    if (logDetails_) {
        log("TLAS: %u instances (%zu geometry + %zu light quads), GPU %.3f ms", count,
            scene.instances.size(), lightQuads_.size(), loadStats_.tlasGpuMs);
    }
}

void PathTracer::releaseAccelerationStructures() {
    if (!dev_) return;
    VkContext& d = *dev_;
    if (tlas_ != VK_NULL_HANDLE) d.vkDestroyAccelerationStructureKHR(d.device, tlas_, nullptr);
    tlas_ = VK_NULL_HANDLE;
    for (VkAccelerationStructureKHR as : blas_) {
        if (as != VK_NULL_HANDLE) d.vkDestroyAccelerationStructureKHR(d.device, as, nullptr);
    }
    blas_.clear();
    for (auto& [mesh, entry] : replacementBlas_) {
        if (entry.second != VK_NULL_HANDLE) d.vkDestroyAccelerationStructureKHR(d.device, entry.second, nullptr);
        d.destroyBuffer(entry.first);
    }
    replacementBlas_.clear();
    d.destroyBuffer(blasBuffer_);
    d.destroyBuffer(tlasBuffer_);
    d.destroyBuffer(tlasInstances_);
}

}  // namespace quorin
