// Bottom-level structures (one per mesh plus the light quad), built in bounded submissions,
// and the top-level structure over the instances and light quads.
#include <algorithm>
#include <chrono>

#include "common/elapsed.h"
#include "common/error.h"
#include "common/format.h"
#include "common/log.h"
#include "render/gpu/vk_objects.h"
#include "render/pt/accel_records.h"
#include "render/pt/light_records.h"
#include "render/pt/path_tracer.h"

namespace quorin {

// Builds the ray-tracing structures of the loaded scene from positions, indices and instances.
// buildBlases sizes every mesh, places the structures in one shared buffer and builds them batch
// by batch from shared scratch memory; buildTlas then looks up their addresses through blasAddress
// and points its instance records at them. So the geometry buffers and mesh tables must be filled
// before buildBlases, and blas_ before buildTlas. Both overwrite the handles they store, so older
// structures must be released first. destroyTlas drops the top level alone,
// releaseAccelerationStructures both levels.
void PathTracer::buildBlases(const Scene& scene) {
    VkContext& d = *dev_;
    const auto start = std::chrono::steady_clock::now();
    loadStats_.blasGpuMs = 0;
    loadStats_.maxSubmissionMs = 0;
    loadStats_.blasSubmissions = 0;
    const uint64_t a = accelScratchAlignment(d);

    // The extra last entry is the light quad, two triangles that the light quads share. Even a
    // scene without meshes therefore builds one structure.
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

        // Both addresses start at the mesh's own data, so its indices count from its own first
        // vertex. A position is three floats and a triangle three 32-bit indices, 12 bytes each.
        // The third argument is the highest vertex index, not the count; the test keeps an empty
        // mesh from wrapping below zero.
        geometries[i] = triangleGeometry(positions_.address + 12ull * firstVertex, 12, vertices > 0 ? vertices - 1 : 0,
                                         indices_.address + 12ull * firstTriangle);
        const VkAccelerationStructureBuildGeometryInfoKHR bi =
            accelBuildInfo(VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR, &geometries[i]);
        VkAccelerationStructureBuildSizesInfoKHR si{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR};
        d.vkGetAccelerationStructureBuildSizesKHR(d.device, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &bi,
                                                  &primitives[i], &si);
        // Vulkan wants a structure's offset in its buffer to be a multiple of 256. With rounded
        // sizes the running total stays one: sizes 1000 and 300 become 1024 and 512, giving
        // offsets 0 and 1024 and a total of 1536.
        sizes[i] = roundUpToMultiple(si.accelerationStructureSize, 256);
        // Rounded so that scratch regions laid end to end each start on the device's alignment.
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
        blas_[i] = createAccelerationStructure(d, VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR, blasBuffer_.buffer,
                                               offsets[i], sizes[i]);
    }

    std::vector<uint64_t> triangles(primitives.begin(), primitives.end());
    const std::vector<BlasBatch> batches = planBlasBatches(triangles);
    // Batches run one after another and reuse the same scratch, so it has to hold the neediest
    // batch, not the sum: batches needing 3 and 5 MiB get 5 MiB.
    uint64_t largest = 0;
    for (const BlasBatch& b : batches) {
        uint64_t need = 0;
        for (size_t k = 0; k < b.count; ++k) need += scratch[b.first + k];
        largest = std::max(largest, need);
    }
    // The spare alignment unit covers the bytes lost when the start address is rounded up below.
    ScratchBuffer scratchBuffer(d, largest + a);
    loadStats_.peakScratchBytes = scratchBuffer.buffer.allocSize;
    const uint64_t base = roundUpToMultiple(scratchBuffer.buffer.address, a);

    for (size_t bn = 0; bn < batches.size(); ++bn) {
        const BlasBatch& b = batches[bn];
        std::vector<VkAccelerationStructureBuildGeometryInfoKHR> infos(b.count);
        std::vector<VkAccelerationStructureBuildRangeInfoKHR> ranges(b.count);
        // Vulkan takes one range pointer per build. The ranges vector has its full size from the
        // start, so these pointers stay valid until the submission.
        std::vector<const VkAccelerationStructureBuildRangeInfoKHR*> rangePtrs(b.count);
        uint64_t offset = 0;
        for (size_t k = 0; k < b.count; ++k) {
            const size_t i = b.first + k;
            VkAccelerationStructureBuildGeometryInfoKHR& bi = infos[k];
            bi = accelBuildInfo(VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR, &geometries[i]);
            bi.dstAccelerationStructure = blas_[i];
            // Builds submitted together may run at the same time, so each gets its own part of the
            // scratch; the offset starts again at zero with the next batch.
            bi.scratchData.deviceAddress = base + offset;
            offset += scratch[i];
            ranges[k] = {primitives[i], 0, 0, 0};
            rangePtrs[k] = &ranges[k];
        }
        const double ms = runAccelerationStructureBuilds(d, uint32_t(infos.size()), infos.data(), rangePtrs.data());
        loadStats_.blasGpuMs += ms;
        loadStats_.maxSubmissionMs = std::max(loadStats_.maxSubmissionMs, ms);
        loadStats_.blasSubmissions += 1;
        if (logDetails_) {
            log("BLAS batch %u: %zu BLAS, %zu triangles, GPU %.3f ms", unsigned(bn + 1), b.count, size_t(b.triangles),
                ms);
        }
        // Checked after the batch has run, so it cannot shorten that submission; throwing keeps
        // the remaining batches from being submitted.
        if (ms > kBuildBackstopMs) {
            throwError(format("a BLAS build submission took %.1f ms (TDR backstop %.0f ms)", ms, kBuildBackstopMs));
        }
    }
    // Counts the light quad too: 10 meshes give 11.
    loadStats_.blasCount = uint32_t(N);
    loadStats_.accelWallMs = msSince(start);
}

uint64_t PathTracer::blasAddress(uint32_t meshIndex) const {
    // A mesh edited live has its own structure, newer than the one from the load.
    const auto own = refitBlas_.find(meshIndex);
    if (own != refitBlas_.end()) return own->second.address;
    return accelerationStructureAddress(*dev_, blas_[meshIndex]);
}

// Rebuilds the top level from scratch out of the current instances, light quads and structure
// addresses; it does not refit an existing one.
void PathTracer::buildTlas(const Scene& scene) {
    VkContext& d = *dev_;
    const uint64_t a = accelScratchAlignment(d);
    std::vector<uint64_t> addresses(blas_.size());
    // Indexed like blas_: by mesh index, with the light quad last.
    for (size_t m = 0; m < blas_.size(); ++m) addresses[m] = blasAddress(uint32_t(m));

    // The limit is 8,388,608 instances; the position in scene.instances becomes the record's
    // custom index.
    if (scene.instances.size() >= (size_t(1) << 23)) {
        throwError("too many instances for the 23-bit instance index");
    }
    checkLightCount(lightQuads_.size());
    std::vector<VkAccelerationStructureInstanceKHR> records;
    records.reserve(scene.instances.size() + lightQuads_.size());
    for (size_t i = 0; i < scene.instances.size(); ++i) {
        const Instance& inst = scene.instances[i];
        // The first transform places the instance; without one it stays at the identity.
        const Transform3x4& t = inst.transforms.empty() ? kIdentityTransform : inst.transforms[0];
        records.push_back(tlasInstance(t.data(), uint32_t(i), instanceMask(inst.flags),
                                       tlasRecordFlags(instanceCutout_[i]), addresses[meshIndex_.at(inst.meshId)]));
    }
    const uint64_t quadAddress = addresses.back();
    for (size_t i = 0; i < lightQuads_.size(); ++i) {
        // The light quads differ by transform, custom index, mask and flags, but share one
        // bottom-level structure.
        records.push_back(tlasInstance(lightQuads_[i].data(), lightQuadCustomIndex(i), lightQuadMasks_[i],
                                       tlasRecordFlags(lightQuadDisk_[i]), quadAddress));
    }
    // With no records at all the buffer still gets its 16-byte minimum, so there is an address to
    // build from.
    tlasInstances_ = createBufferWithData(records.data(), records.size() * sizeof(VkAccelerationStructureInstanceKHR),
                                          VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT |
                                              VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR);

    const VkAccelerationStructureGeometryKHR g = instanceGeometry(tlasInstances_.address);
    // Keeps a pointer to g and serves both the size query and the build, so g must outlive both.
    // The destination and scratch address are filled in later, as the query does not need them.
    VkAccelerationStructureBuildGeometryInfoKHR bi = accelBuildInfo(VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR, &g);
    const uint32_t count = uint32_t(records.size());
    VkAccelerationStructureBuildSizesInfoKHR si{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR};
    d.vkGetAccelerationStructureBuildSizesKHR(d.device, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &bi, &count,
                                              &si);

    tlasBuffer_ = d.createBuffer(si.accelerationStructureSize,
                                 VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_STORAGE_BIT_KHR |
                                     VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
                                 VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false);
    loadStats_.tlasBytes = tlasInstances_.allocSize + tlasBuffer_.allocSize;
    tlas_ = createAccelerationStructure(d, VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR, tlasBuffer_.buffer, 0,
                                        si.accelerationStructureSize);

    ScratchBuffer scratchBuffer(d, si.buildScratchSize + a);
    bi.dstAccelerationStructure = tlas_;
    bi.scratchData.deviceAddress = roundUpToMultiple(scratchBuffer.buffer.address, a);
    // For instance geometry the primitive count is the number of instance records.
    VkAccelerationStructureBuildRangeInfoKHR range{count, 0, 0, 0};
    const VkAccelerationStructureBuildRangeInfoKHR* rangePtr = &range;
    loadStats_.tlasGpuMs = runAccelerationStructureBuilds(d, 1, &bi, &rangePtr);
    if (logDetails_) {
        log("TLAS: %u instances (%zu geometry + %zu light quads), GPU %.3f ms", count, scene.instances.size(),
            lightQuads_.size(), loadStats_.tlasGpuMs);
    }
}

// Leaves the bottom level alone, so the top level can be rebuilt by itself. The handle is reset,
// which makes a second call harmless. The GPU must have finished with the structure.
void PathTracer::destroyTlas() {
    if (!dev_) return;
    VkContext& d = *dev_;
    if (tlas_ != VK_NULL_HANDLE) d.vkDestroyAccelerationStructureKHR(d.device, tlas_, nullptr);
    tlas_ = VK_NULL_HANDLE;
    d.destroyBuffer(tlasBuffer_);
    d.destroyBuffer(tlasInstances_);
}

// Goes from the top level down, since the instance records refer to the bottom-level structures,
// and frees the shared buffer after the structures placed in it. Null entries are skipped: they
// remain when creation stopped partway through buildBlases.
void PathTracer::releaseAccelerationStructures() {
    if (!dev_) return;
    VkContext& d = *dev_;
    destroyTlas();
    destroyRefitBlases();
    for (VkAccelerationStructureKHR as : blas_) {
        if (as != VK_NULL_HANDLE) d.vkDestroyAccelerationStructureKHR(d.device, as, nullptr);
    }
    blas_.clear();
    d.destroyBuffer(blasBuffer_);
}

}  // namespace quorin
