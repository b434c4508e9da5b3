// Live edits of a loaded scene: refits of edited meshes in place, partial table uploads, the
// texture layout that grows with the scene, and the pipeline that must cover what the scene's
// materials need now.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "common/elapsed.h"
#include "common/error.h"
#include "common/format.h"
#include "common/hash.h"
#include "common/log.h"
#include "render/gpu/vk_objects.h"
#include "render/gpu/vk_result.h"
#include "render/pt/accel_records.h"
#include "render/pt/feature_names.h"
#include "render/pt/path_tracer.h"
#include "render/pt/record_packing.h"

namespace quorin {
namespace {

using Clock = std::chrono::steady_clock;

// Bounds the staging memory of writeBuffer: an edit of any size passes through a buffer of at most
// 64 MiB.
constexpr uint64_t kStagingChunk = 64ull << 20;

// Surface area of a box, used to judge how far a mesh has spread. A box of 1 x 2 x 3 gives 22.
// Extents of an inverted box count as zero instead of turning the sum negative.
double boxArea(const Aabb& b) {
    const double dx = std::max(0.0, double(b.max[0]) - b.min[0]);
    const double dy = std::max(0.0, double(b.max[1]) - b.min[1]);
    const double dz = std::max(0.0, double(b.max[2]) - b.min[2]);
    return 2.0 * (dx * dy + dy * dz + dz * dx);
}

// The material tables' layout: which id sits in which slot and how many texture bindings each
// uses. When it holds, the instance table (which points into it) stays valid.
struct MaterialLayout {
    std::vector<std::pair<uint64_t, uint32_t>> slots;
    std::vector<bool> cutout;  // decides the instances' any-hit flags
    bool operator==(const MaterialLayout&) const = default;
};

// Sorting makes two layouts comparable: the iteration order of the map is no part of the layout
// and must not make equal ones differ.
MaterialLayout materialLayout(const IdMap<uint32_t>& index, const std::vector<bool>& cutout) {
    MaterialLayout layout;
    for (const auto& [id, slot] : index) layout.slots.emplace_back(id, slot);
    std::sort(layout.slots.begin(), layout.slots.end());
    layout.cutout = cutout;
    return layout;
}

}  // namespace

// Overwrites part of an existing buffer and returns the number of GPU submissions, 0 for empty
// data. The offset applies to the target alone; the source is read from its start. The range must
// lie within the buffer, which needs transfer-destination usage, as createBufferWithData gives it.
// Writing 100 MiB takes two submissions, of 64 and 36 MiB.
uint32_t PathTracer::writeBuffer(const GpuBuffer& buffer, uint64_t offset, const void* data, uint64_t bytes) {
    if (bytes == 0) return 0;
    VkContext& d = *dev_;
    const uint64_t chunk = std::min(bytes, kStagingChunk);
    StagingBuffer staging(d, chunk);
    uint32_t submissions = 0;
    for (uint64_t done = 0; done < bytes; done += chunk) {
        const uint64_t n = std::min(chunk, bytes - done);
        std::memcpy(staging.buffer.mapped, static_cast<const uint8_t*>(data) + done, n);
        VkCommandBuffer cmd = d.beginOneShot();
        const VkBufferCopy region{0, offset + done, n};
        vkCmdCopyBuffer(cmd, staging.buffer.buffer, buffer.buffer, 1, &region);
        d.submitAndWait(cmd);
        ++submissions;
    }
    return submissions;
}

// Puts an edited mesh into the place of the old one and brings its BLAS up to date. A false return
// comes before anything is written and tells applySceneUpdate to rebuild the geometry instead. On
// true, the mesh's bounds and possibly its BLAS have changed, so the instances and the TLAS must
// follow.
bool PathTracer::buildOrRefitBlas(const Mesh& mesh, uint32_t meshIndex, SceneUpdateResult& result) {
    VkContext& d = *dev_;
    if (meshIndex >= meshInfo_.size()) return false;
    const MeshInfo& info = meshInfo_[meshIndex];
    const uint32_t vertices = uint32_t(mesh.positions.size() / 3);
    // An acceleration structure update may move vertices but not change the triangle count or the
    // indices. The stored hash stands in for the old index array; its seed of 0 must match the one
    // used when indexHash was made.
    if (mesh.positions.size() % 3 != 0 || mesh.indices.size() % 3 != 0 || vertices != info.vertexCount ||
        mesh.indices.size() / 3 != info.triangleCount || mesh.triSlots.size() != info.slotCount ||
        meshFlags(mesh) != info.flags ||
        xxh64(mesh.indices.data(), mesh.indices.size() * sizeof(uint32_t), 0) != info.indexHash) {
        return false;
    }
    // Same counts and same index data: the arrays fit exactly where the old ones lie.
    const uint32_t firstVertex = meshVertexOffsets_[meshIndex];
    // The offsets are in elements and the factors are bytes per element: 12 for a position, 4 for
    // a packed normal, 8 for a UV pair and 16 for a tangent. A mesh whose first vertex is 1000 has
    // its positions at byte 12,000 and its normals at byte 4,000.
    writeBuffer(positions_, 12ull * firstVertex, mesh.positions.data(), 12ull * vertices);
    if (!mesh.normals.empty()) writeBuffer(normals_, 4ull * firstVertex, mesh.normals.data(), 4ull * vertices);
    for (uint32_t k = 0; k < 4; ++k) {
        if (!mesh.uvs[k].empty()) writeBuffer(uvs_, 8ull * info.uvOffset[k], mesh.uvs[k].data(), 8ull * vertices);
    }
    if (!mesh.tangents.empty()) writeBuffer(tangents_, 16ull * info.tanOffset, mesh.tangents.data(), 16ull * vertices);
    if (!mesh.triSlots.empty()) {
        // The table on the GPU holds four bytes per triangle slot, so the values are widened
        // before the copy.
        const std::vector<uint32_t> wide(mesh.triSlots.begin(), mesh.triSlots.end());
        writeBuffer(triSlots_, 4ull * info.slotOffset, wide.data(), 4ull * wide.size());
    }

    meshBounds_[meshIndex] = meshBounds(mesh);
    const double area = boxArea(meshBounds_[meshIndex]);
    auto entry = refitBlas_.find(meshIndex);
    // A full build happens on the first edit of a mesh, once the refit limit is used up, or when
    // the box has grown too far since the last build. Refitting keeps the old tree, whose boxes
    // overlap more and more as vertices move, and tracing slows down. With a limit of N, N refits
    // follow a build and the next edit builds again.
    const bool build = entry == refitBlas_.end() || entry->second.refits + 1 > kMaxRefitsPerBuild ||
                       area > kRefitAreaGrowth * entry->second.area;

    // The vertex address starts at this mesh's first vertex, so its indices count from 0 within
    // the mesh and the highest allowed one is vertices - 1. The check keeps an empty mesh from
    // wrapping around to a huge value.
    VkAccelerationStructureGeometryKHR geometry =
        triangleGeometry(positions_.address + 12ull * firstVertex, 12, vertices > 0 ? vertices - 1 : 0,
                         indices_.address + 12ull * meshTriangleOffsets_[meshIndex]);
    VkAccelerationStructureBuildGeometryInfoKHR bi =
        accelBuildInfo(VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR, &geometry);
    // An update requires that the structure was built with the allow-update flag and that the
    // flags are the same in both calls, so they are set alike for a build and a refit.
    bi.flags = VK_BUILD_ACCELERATION_STRUCTURE_ALLOW_UPDATE_BIT_KHR |
               VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR;
    const uint32_t triangles = info.triangleCount;
    const uint64_t alignment = accelScratchAlignment(d);

    // The first edit gives the mesh a BLAS of its own, kept under its mesh index and reused by
    // later edits. Its size stays right because the triangle count cannot change without
    // buildOrRefitBlas returning false.
    if (entry == refitBlas_.end()) {
        VkAccelerationStructureBuildSizesInfoKHR si{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR};
        d.vkGetAccelerationStructureBuildSizesKHR(d.device, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &bi,
                                                  &triangles, &si);
        RefitBlas fresh;
        fresh.buffer = d.createBuffer(si.accelerationStructureSize,
                                      VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_STORAGE_BIT_KHR |
                                          VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
                                      VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false);
        VkAccelerationStructureCreateInfoKHR ci{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_CREATE_INFO_KHR};
        ci.buffer = fresh.buffer.buffer;
        ci.size = si.accelerationStructureSize;
        ci.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
        const VkResult r = d.vkCreateAccelerationStructureKHR(d.device, &ci, nullptr, &fresh.as);
        // The buffer is not in refitBlas_ yet, so destroyRefitBlases would not find it and it must
        // be released here.
        if (r != VK_SUCCESS) {
            d.destroyBuffer(fresh.buffer);
            throwVkFailure("d.vkCreateAccelerationStructureKHR(d.device, &ci, nullptr, &db.as)", r);
        }
        fresh.address = accelerationStructureAddress(d, fresh.as);
        // The larger of the two needs is kept, so the same size serves a later build as well as a
        // refit.
        fresh.scratchSize = roundUpToMultiple(std::max(si.buildScratchSize, si.updateScratchSize), alignment);
        loadStats_.blasBytes += fresh.buffer.allocSize;
        entry = refitBlas_.emplace(meshIndex, std::move(fresh)).first;
    }
    RefitBlas& blas = entry->second;
    bi.mode = build ? VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR : VK_BUILD_ACCELERATION_STRUCTURE_MODE_UPDATE_KHR;
    // A refit reads and writes the same structure, which Vulkan allows for updates; a build
    // ignores what was there.
    bi.srcAccelerationStructure = build ? VK_NULL_HANDLE : blas.as;
    bi.dstAccelerationStructure = blas.as;
    // The extra bytes pay for rounding the start address up. With an alignment of 256, address
    // 1000 becomes 1024; the 24 bytes lost come out of the additional 256, and scratchSize bytes
    // remain.
    ScratchBuffer scratch(d, blas.scratchSize + alignment);
    bi.scratchData.deviceAddress = roundUpToMultiple(scratch.buffer.address, alignment);
    const VkAccelerationStructureBuildRangeInfoKHR range{triangles, 0, 0, 0};
    const VkAccelerationStructureBuildRangeInfoKHR* rangePtr = &range;
    const double ms = runAccelerationStructureBuilds(d, 1, &bi, &rangePtr);
    if (ms > kBuildBackstopMs) {
        throwError(
            format("a BLAS %s took %.1f ms (TDR backstop %.0f ms)", build ? "build" : "refit", ms, kBuildBackstopMs));
    }
    // The reference area changes only with a build. Refits leave it alone, so slow growth over
    // many small edits adds up and still triggers a build.
    if (build) {
        blas.refits = 0;
        blas.area = area;
        result.blasRebuilt += 1;
    } else {
        blas.refits += 1;
        result.refits += 1;
    }
    return true;
}

// Destroys each structure before the buffer that holds it. No submitted work and no TLAS in use
// may refer to them any more.
void PathTracer::destroyRefitBlases() {
    if (!dev_) return;
    VkContext& d = *dev_;
    for (auto& [index, blas] : refitBlas_) {
        if (blas.as != VK_NULL_HANDLE) d.vkDestroyAccelerationStructureKHR(d.device, blas.as, nullptr);
        d.destroyBuffer(blas.buffer);
    }
    refitBlas_.clear();
}

// Replaces the descriptor layout when the scene has more textures than slots. The pipelines go
// first, then the layout, and one pipeline is compiled on the spot, as nothing is left to render
// with. The new set is empty until writeDescriptors fills it, which applySceneUpdate does at its
// end.
void PathTracer::growDescriptorLayout(SceneUpdateResult& result) {
    VkContext& d = *dev_;
    // Pipelines are made against the layout: none may outlive it, nor be built against it.
    joinBackgroundCompile();
    vkDeviceWaitIdle(d.device);
    for (auto& [bits, variant] : pipelines_) {
        if (variant.pipeline != VK_NULL_HANDLE) vkDestroyPipeline(d.device, variant.pipeline, nullptr);
        d.destroyBuffer(variant.sbt);
    }
    // Everything that refers to the destroyed pipelines is cleared with them, so that no later
    // check takes a dead handle for an installed pipeline.
    pipelines_.clear();
    currentPipeline_ = VK_NULL_HANDLE;
    currentFeatures_ = 0;
    regions_ = {};
    destroyDescriptorLayout();
    // Twice the present count leaves headroom, as each growth costs a pipeline compile: 10
    // textures give 20 slots, and the next growth comes with the 21st texture.
    createDescriptorLayout(uint32_t(2 * textures_.imageInfos.size()));

    const auto start = Clock::now();
    std::vector<uint8_t> handles;
    // Blocks until the compile is done. It uses the features known at this point; a material
    // upload later in the same update may change them, and waitGeneralPipeline settles that.
    VkPipeline pipeline = createRtPipeline(features_, handles);
    installPipeline(features_, pipeline, handles);
    selectPipeline(features_);
    result.pipelineWaitMs += msSince(start);
    if (features_ != kFeatureAll && !allFeatures_) startBackgroundCompile(kFeatureAll);
}

// Applies an edit in stages: geometry, textures, materials, instances, lights, TLAS, pipeline,
// descriptors. The order matters, because a stage may switch on later ones but never an earlier
// one. The returned reference is the result passed in, which is reset first and is partly filled
// if a stage throws.
SceneUpdateResult& PathTracer::applySceneUpdate(SceneUpdateResult& result, const Scene& scene,
                                                const SceneUpdate& update) {
    if (!dev_ || currentPipeline_ == VK_NULL_HANDLE) throwError("update: no scene loaded");
    const auto start = Clock::now();
    result = SceneUpdateResult{};
    result.featuresBefore = currentFeatures_;
    if (scene.hasCamera) camera_ = scene.camera;

    // Local copies, because stages widen them beyond what the update asked for.
    bool textures = update.textures, materials = update.materials, instances = update.instances;
    bool lights = update.lights;
    const bool environment = update.environment || update.colour;
    // Colours are converted when they are uploaded, so a changed colour setup makes the uploaded
    // textures, materials and lights stale even if none was edited.
    if (update.colour) textures = materials = lights = true;
    std::string parts;

    // Geometry: refit the edited meshes where they still fit, else rebuild all of it.
    const auto geometryStart = Clock::now();
    bool rebuild = update.rebuildGeometry || scene.meshes.size() != meshInfo_.size();
    if (!rebuild) {
        IdMap<uint32_t> sceneMeshes;
        // Two indices are in play: this map gives a mesh's place in the scene now, while
        // meshIndex_ gives its place in the uploaded tables. They may differ, so each id is looked
        // up in both.
        for (size_t i = 0; i < scene.meshes.size(); ++i) sceneMeshes[scene.meshes[i].id] = uint32_t(i);
        for (uint64_t id : update.refitMeshIds) {
            const auto index = meshIndex_.find(id);
            const auto mesh = sceneMeshes.find(id);
            // One mesh that is unknown or no longer fits ends the loop, since uploadMeshes then
            // uploads the whole scene and the remaining refits would be wasted work.
            if (index == meshIndex_.end() || mesh == sceneMeshes.end() ||
                !buildOrRefitBlas(scene.meshes[mesh->second], index->second, result)) {
                rebuild = true;
                break;
            }
        }
    }
    if (rebuild) {
        const uint64_t blases = scene.meshes.size() + 1;
        uploadMeshes(scene);
        result.geometryRebuilt = true;
        result.blasRebuilt = uint32_t(blases);
        instances = true;
        describeUpdate(parts, "geometry rebuilt");
    } else if (!update.refitMeshIds.empty()) {
        // A refit changes a mesh's bounds and perhaps its BLAS, so the instance stage must run,
        // and through it the lights and the TLAS.
        instances = true;
        describeUpdate(parts, "mesh refit");
    }
    result.geometryMs = msSince(geometryStart);

    // Textures (and the dome that is one of them).
    int64_t domeIndex = -1;
    if (scene.environment.type == kEnvDome) {
        for (size_t i = 0; i < scene.textures.size(); ++i) {
            const Texture& t = scene.textures[i];
            // A dome texture without pixels counts as no dome: the index stays -1. The first
            // texture that matches wins.
            if (t.id == scene.environment.domeTexture && !t.pixels.empty() && t.pixelFormat != kPixelFormatNone) {
                domeIndex = int64_t(i);
                break;
            }
        }
    }
    // Remembered before uploadTexturesAndDome can replace it; the comparison further down tells
    // whether the dome is a different texture now.
    const uint64_t heldDomeId = domeTextureId_;
    // A dome that appeared, vanished or moved to another index forces the upload even when no
    // texture was edited.
    if (textures || domeIndex != domeTexture_) {
        uploadTexturesAndDome(scene);
        result.texturesUploaded = true;
        lights = true;
        materials = true;
        // Fewer textures than slots need no new layout, because writeDescriptors pads the array.
        if (textureSlots_ < textures_.imageInfos.size()) {
            growDescriptorLayout(result);
            describeUpdate(parts, "texture layout grown");
        }
        describeUpdate(parts, "textures");
    }

    if (materials) {
        // Taken before uploadMaterials replaces both members, to see whether ids, slots or cutout
        // flags moved. If they did, the instances that refer to them are uploaded again.
        const MaterialLayout before = materialLayout(materialIndex_, materialCutout_);
        uploadMaterials(scene);
        if (!(before == materialLayout(materialIndex_, materialCutout_))) {
            instances = true;
        } else {
            // The instance table still points at the right slots; only the features may move.
            uint32_t needed = 0;
            // Collects the features of materials that instances really use; a material nobody uses
            // does not widen the pipeline. Feature bits 001 and 100 combine to 101.
            for (uint32_t index : instanceMaterials_) needed |= materialFeatures_[index];
            features_ = allFeatures_ ? kFeatureAll : needed;
        }
        describeUpdate(parts, "materials");
    }
    if (instances) {
        uploadInstances(scene);
        lights = true;
        describeUpdate(parts, "instances");
    }
    if (instances || lights || environment) {
        // Rebuilding the dome table is costly, so it happens only if another texture became the
        // dome, the dome's texture was edited, or a colour change came with a texture upload.
        // Rotating or dimming the environment keeps the table.
        const bool domeChanged =
            domeTextureId_ != heldDomeId ||
            std::find(update.textureIds.begin(), update.textureIds.end(), domeTextureId_) != update.textureIds.end() ||
            (update.colour && result.texturesUploaded);
        uploadLights(scene, domeChanged);
        describeUpdate(parts, environment ? "lights + environment" : "lights");
    }

    if (instances || lights || environment || result.geometryRebuilt) {
        const auto tlasStart = Clock::now();
        // The TLAS is made anew, not refitted, and comes after the instances and lights are up to
        // date.
        destroyTlas();
        buildTlas(scene);
        result.tlasRebuilt = true;
        result.tlasMs = msSince(tlasStart);
    }

    loadStats_.tablesBytes = meshes_.allocSize + instances_.allocSize + instMaterials_.allocSize +
                             materials_.allocSize + lights_.allocSize + alias_.allocSize + lut_.allocSize +
                             texInfo_.allocSize + matTex_.allocSize + envAliasBuf_.allocSize;
    loadStats_.meshes = scene.meshes.size();
    loadStats_.lights = scene.lights.size();
    loadStats_.triangles = scene.triangleCount();
    // An interactive job goes on rendering meanwhile; a render waits for a covering pipeline.
    waitGeneralPipeline(&result, false);
    // Comes last, when each buffer, the TLAS and perhaps the set itself have their final handles
    // for this update.
    writeDescriptors();

    result.featuresAfter = currentFeatures_;
    result.neededFeatures = features_;
    result.totalMs = msSince(start);
    std::string blasText;
    if (result.geometryRebuilt || result.blasRebuilt > 0) blasText = format(", %u BLAS rebuilt", result.blasRebuilt);
    std::string special;
    if (features_ != currentFeatures_)
        special = format(" (scene needs %s: specializing in the background)", featureNames(features_).c_str());
    std::string waited;
    if (result.pipelineWaitMs > 0) waited = format(", waited %.1f ms for a pipeline", result.pipelineWaitMs);
    result.summary = format("update: %s; %u refit(s)%s%s; pipeline %s%s; %.2f ms (geometry %.2f, TLAS %.2f%s)",
                            parts.empty() ? "nothing" : parts.c_str(), result.refits, blasText.c_str(),
                            result.tlasRebuilt ? ", TLAS rebuilt" : "", featureNames(currentFeatures_).c_str(),
                            special.c_str(), result.totalMs, result.geometryMs, result.tlasMs, waited.c_str());
    return result;
}

// Chooses the pipeline for features_, cheapest way first: the exact one if compiled, then the
// current one if it covers the need, then the general one. With wait false and a pipeline
// installed, it keeps that one, even if features are missing, and does not block. With wait true
// it returns with a covering pipeline or throws.
void PathTracer::waitGeneralPipeline(SceneUpdateResult* result, bool wait) {
    // Collects a compile that is already done, so the lookups below can find its pipeline.
    if (compile_->running && compile_->ready.load()) finishBackgroundCompile();
    const uint32_t needed = features_;
    if (pipelines_.count(needed)) {
        if (currentFeatures_ != needed || currentPipeline_ == VK_NULL_HANDLE) selectPipeline(needed);
        return;
    }
    // Covers means that no needed bit is missing: 111 covers 101, while 011 does not.
    if (currentPipeline_ != VK_NULL_HANDLE && (currentFeatures_ & needed) == needed) {
        startBackgroundCompile(needed);  // rendering goes on with the broader pipeline meanwhile
        return;
    }
    if (!pipelines_.count(kFeatureAll) && !wait && currentPipeline_ != VK_NULL_HANDLE) {
        // The installed pipeline goes on rendering, without the new features, until the general
        // one is compiled (adoptCoveringPipeline).
        if (!compile_->running) startBackgroundCompile(kFeatureAll);
        log("pipeline [%s] renders without [%s] while a pipeline with them compiles",
            featureNames(currentFeatures_).c_str(), featureNames(needed & ~currentFeatures_).c_str());
        return;
    }
    if (!pipelines_.count(kFeatureAll)) {
        const auto start = Clock::now();
        // The compile that runs may be the one of the needed features themselves.
        finishBackgroundCompile();
        // Compiles the general pipeline in this thread only if the background compile delivered
        // neither of the two that would do.
        if (!pipelines_.count(needed) && !pipelines_.count(kFeatureAll)) {
            std::vector<uint8_t> handles;
            VkPipeline pipeline = createRtPipeline(kFeatureAll, handles);
            installPipeline(kFeatureAll, pipeline, handles);
        }
        const double ms = msSince(start);
        if (result) result->pipelineWaitMs += ms;
        log("warning: the general pipeline was not ready: waited %.1f ms for it", ms);
        // The exact pipeline is preferred if it was the one that just arrived; the general one is
        // not needed then.
        if (pipelines_.count(needed)) {
            selectPipeline(needed);
            return;
        }
        if (!pipelines_.count(kFeatureAll))
            throwError(format("pipeline [%s] %s", featureNames(kFeatureAll).c_str(), compile_->result.c_str()));
    }
    // The general pipeline renders from here on. If the scene needs less, a narrower one is
    // compiled in the background, after any running compile has been collected, as one runs at a
    // time.
    selectPipeline(kFeatureAll);
    if (needed != kFeatureAll) {
        finishBackgroundCompile();
        startBackgroundCompile(needed);
    }
}

// Swaps to a pipeline that covers the scene once one is ready, without waiting for it. Returns
// true only if it swapped; false means that the current one already covers the scene, that none is
// ready yet or that no scene is loaded.
bool PathTracer::adoptCoveringPipeline() {
    if (!dev_ || currentPipeline_ == VK_NULL_HANDLE || pipelineCoversScene()) return false;
    if (compile_->running && compile_->ready.load()) finishBackgroundCompile();
    const uint32_t before = currentFeatures_;
    // The order is the preference: the pipeline made for just these features first, then the
    // general one.
    for (const uint32_t features : {features_, kFeatureAll}) {
        if (!pipelines_.count(features)) continue;
        log("pipeline swapped: [%s] -> [%s]", featureNames(before).c_str(), featureNames(features).c_str());
        selectPipeline(features);
        // The general pipeline is a stopgap, so the exact one is started behind it unless another
        // compile is running.
        if (features != features_ && !compile_->running) startBackgroundCompile(features_);
        return true;
    }
    if (!compile_->running) startBackgroundCompile(kFeatureAll);
    return false;
}

// Meant to be called again and again, as it never waits for a running compile. A call either looks
// after the running compile or starts the general one, so a compile collected here is followed by
// a new one no sooner than the next call.
void PathTracer::pollSpecialization() {
    if (!dev_ || allFeatures_) return;
    if (compile_->running) {
        if (compile_->ready.load()) finishBackgroundCompile();
        return;
    }
    if (!pipelines_.count(kFeatureAll)) startBackgroundCompile(kFeatureAll);
}

}  // namespace quorin
