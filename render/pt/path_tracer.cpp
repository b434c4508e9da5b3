/*
 * Moves a scene into GPU buffers, builds its acceleration structures and pipeline, and tears it
 * all down again. load runs the uploads in dependency order: materials look up textures, and
 * instances look up meshes and materials and gather the shader features the pipeline is built for.
 * Lookup tables and per-mesh data stay on the CPU to link these steps. dev_ marks a loaded tracer:
 * it is set before the first upload and cleared last in release. Pipeline compiles may run on a
 * worker thread and can outlive the scene they were started for.
 */
#include "render/pt/path_tracer.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <exception>
#include <thread>

#include "common/elapsed.h"
#include "common/error.h"
#include "common/format.h"
#include "common/hash.h"
#include "common/log.h"
#include "common/scene/material_block.h"
#include "render/pt/feature_names.h"
#include "render/pt/ggx_lut.h"
#include "render/pt/texture_mips.h"

namespace quorin {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCompilePollMs = 5;  // how often a load looks at its checkpoint while its pipeline compiles

constexpr VkBufferUsageFlags kStorage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
// Positions and indices are read by shaders and also serve as build input for the acceleration
// structures, which take them by device address.
constexpr VkBufferUsageFlags kGeometryUsage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
                                              VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT |
                                              VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR;

template <typename T>
uint64_t byteSize(const std::vector<T>& v) {
    return uint64_t(v.size()) * sizeof(T);
}

// The GPU reads meshes without bounds checks: a mesh whose arrays disagree with its vertex
// count, or whose indices leave it, would make the device read past its buffers. Validated
// scenes never trip this; it guards callers that skipped validation.
void checkMeshForUpload(const Mesh& m) {
    const uint64_t vertices = m.positions.size() / 3;
    // Throws, so each later check can rely on the earlier ones. An empty optional array means the
    // mesh lacks that attribute and passes.
    auto fail = [&](const char* what) {
        throwError(format("mesh %llu '%s': %s", (unsigned long long)m.id, m.name.c_str(), what));
    };
    if (m.positions.size() % 3 != 0 || m.indices.size() % 3 != 0) {
        fail("positions / indices are not multiples of 3");
    }
    if (!m.normals.empty() && m.normals.size() != vertices) fail("normals count != vertex count");
    for (const auto& uv : m.uvs) {
        if (!uv.empty() && uv.size() != 2 * vertices) fail("uv count != vertex count");
    }
    if (!m.tangents.empty() && m.tangents.size() != 4 * vertices) fail("tangent count != vertex count");
    if (!m.triSlots.empty() && m.triSlots.size() != m.indices.size() / 3) {
        fail("triangle slot count != triangle count");
    }
    for (uint32_t index : m.indices) {
        if (index >= vertices) {
            throwError(format("mesh %llu '%s': index %u out of range (%llu vertices)", (unsigned long long)m.id,
                              m.name.c_str(), index, (unsigned long long)vertices));
        }
    }
}

}  // namespace

PathTracer::PathTracer() = default;

// release returns at once when no scene is loaded, yet compiles retired by an earlier
// release(false) may still be pending, hence the separate reap.
PathTracer::~PathTracer() {
    release();
    joinBackgroundCompile();
    reapRetiredCompiles(true);
}

void PathTracer::destroyBuffer(GpuBuffer& buffer) {
    if (dev_) dev_->destroyBuffer(buffer);
}

// The checkpoint may throw to abandon the load. dev_ is already set by then, so a following
// release frees whatever had been created.
void PathTracer::load(VkContext& context, const Scene& scene, bool allFeatures, const std::string& sceneFolder,
                      const std::function<void()>& checkpoint) {
    const auto t0 = Clock::now();
    const auto reachCheckpoint = [&] {
        if (checkpoint) checkpoint();
    };
    // A pipeline still compiling for the old scene is left to finish on its own.
    if (dev_) release(false);
    reapRetiredCompiles(false);
    dev_ = &context;
    sceneFolder_ = sceneFolder;
    camera_ = scene.camera;

    loadStats_ = PtLoadStats{};
    loadStats_.meshes = scene.meshes.size();
    loadStats_.instances = scene.instances.size();
    loadStats_.lights = scene.lights.size();
    loadStats_.triangles = scene.triangleCount();
    loadStats_.instancedTriangles = scene.instancedTriangleCount();
    allFeatures_ = allFeatures;
    features_ = 0;
    lightEntries_ = rectLights_ = currentFeatures_ = envFlags_ = 0;
    envSelectProb_ = 0;
    domeSampling_ = false;
    domeTexIndex_ = 0;
    domeTableW_ = domeTableH_ = 0;
    envRot_ = {1.0f, 0.0f};
    logDetails_ = true;
    costKey_ = 0;
    // Zero equals kCostUnknown, so a cost measured on the old scene does not size passes of the
    // new one.
    msPerSpp_ = 0;
    timedSpp_ = 0;

    const auto t1 = Clock::now();
    uploadMeshes(scene);
    // uploadMeshes also builds the bottom-level structures. Their time is saved here because it is
    // taken out of uploadMs, and accelWallMs is later rewritten as this plus the top-level build.
    const double blasWallMs = loadStats_.accelWallMs;
    reachCheckpoint();
    uploadTexturesAndDome(scene);
    uploadMaterials(scene);
    uploadInstances(scene);
    log("shader features: %s", featureNames(features_).c_str());
    uploadLights(scene, true);

    // The GGX energy tables the BSDF compensates single scattering with.
    const auto tLut = Clock::now();
    const std::vector<float>& lut = builtinGgxLut();
    destroyBuffer(lut_);
    lut_ = createBufferWithData(lut.data(), byteSize(lut), kStorage);
    const double lutMs = msSince(tLut);

    // Summed only after the last of these buffers exists. Geometry and textures are counted in
    // their own fields.
    loadStats_.tablesBytes = meshes_.allocSize + instances_.allocSize + instMaterials_.allocSize +
                             materials_.allocSize + lights_.allocSize + alias_.allocSize + lut_.allocSize +
                             texInfo_.allocSize + matTex_.allocSize + envAliasBuf_.allocSize;
    // This span includes the energy table upload, so uploadMs and lutMs overlap.
    loadStats_.uploadMs = std::max(0.0, msSince(t1) - blasWallMs);

    reachCheckpoint();
    const auto t2 = Clock::now();
    buildTlas(scene);
    loadStats_.accelWallMs = msSince(t2) + blasWallMs;
    reachCheckpoint();

    const auto t3 = Clock::now();
    // The layout is sized by the number of uploaded images and must exist before the compile,
    // which keeps using it.
    createDescriptorLayout(descriptorTextureSlots(textures_.imageInfos.size()));
    compileLoadPipeline(checkpoint);
    writeDescriptors();
    loadStats_.pipelineMs = msSince(t3);

    loadStats_.lutMs = lutMs;
    loadStats_.totalMs = msSince(t0);
    logDetails_ = false;
}

// Joins all meshes into shared arrays and gives each a record of offsets into them. Indices are
// copied unchanged and stay relative to their own mesh: after a mesh of 8 vertices and 12
// triangles, the next has vtxOffset 8 and triOffset 12, while its indices start at 0 again.
void PathTracer::uploadMeshes(const Scene& scene) {
    meshVertexOffsets_.clear();
    meshTriangleOffsets_.clear();
    meshIndex_.clear();
    meshInfo_.clear();
    meshBounds_.clear();

    uint64_t V = 0, T = 0;
    for (const Mesh& m : scene.meshes) {
        V += m.positions.size() / 3;
        T += m.indices.size() / 3;
    }
    // The extra 4 vertices and 2 triangles are the light quad appended below. The triangle limit
    // also keeps three times a triangle number within 32 bits.
    if (V + 4 > 4294967295ull || T + 2 > 1073741823ull) {
        throwError("scene too large for 32-bit geometry offsets");
    }
    std::vector<float> positions;
    std::vector<uint32_t> indices, normals, slots;
    std::vector<float> uvs, tangents;
    std::vector<MeshGpu> records;
    positions.reserve((V + 4) * 3);
    indices.reserve((T + 2) * 3);

    // All meshes are checked before any is copied, so a bad one throws while the existing buffers
    // are still untouched.
    for (const Mesh& m : scene.meshes) checkMeshForUpload(m);
    for (size_t mi = 0; mi < scene.meshes.size(); ++mi) {
        const Mesh& m = scene.meshes[mi];
        const uint32_t vertexCount = uint32_t(m.positions.size() / 3);
        MeshGpu g{};
        g.vtxOffset = uint32_t(positions.size() / 3);
        g.triOffset = uint32_t(indices.size() / 3);
        g.slotOffset = uint32_t(slots.size());
        if (!m.normals.empty()) {
            // Normals share the vertex offset of the positions, so earlier meshes without normals
            // are filled with zeros. The array never exceeds vtxOffset here, so resize cannot drop
            // data. Meshes after the last one with normals get no padding; the flag tells them
            // apart.
            normals.resize(g.vtxOffset, 0u);
            normals.insert(normals.end(), m.normals.begin(), m.normals.end());
            g.flags |= kMeshHasNormals;
        }
        if (!m.triSlots.empty()) {
            slots.insert(slots.end(), m.triSlots.begin(), m.triSlots.end());
            g.flags |= kMeshHasSlots;
        }
        uint32_t uvOffsets[4] = {0, 0, 0, 0};
        for (uint32_t k = 0; k < 4; ++k) {
            if (m.uvs[k].empty()) continue;
            // Needs its own check: with up to four sets per mesh, the uv pairs can outnumber the
            // vertices limited above.
            if (uvs.size() / 2 + vertexCount > 4294967295ull) {
                throwError("scene too large for 32-bit uv offsets");
            }
            // Counted in uv pairs. An absent set keeps offset 0, which is also a valid offset, so
            // only the flag bit tells whether the set exists.
            uvOffsets[k] = uint32_t(uvs.size() / 2);
            g.flags |= kMeshHasUv0 << k;
            uvs.insert(uvs.end(), m.uvs[k].begin(), m.uvs[k].end());
        }
        g.uvOffset = {uvOffsets[0], uvOffsets[1], uvOffsets[2], uvOffsets[3]};
        if (!m.tangents.empty()) {
            g.tanOffset = uint32_t(tangents.size() / 4);
            g.flags |= kMeshHasTangents;
            tangents.insert(tangents.end(), m.tangents.begin(), m.tangents.end());
        }
        // A repeated mesh id keeps the last mesh. The index also addresses meshInfo_ and
        // meshBounds_, which are filled in the same order.
        meshIndex_[m.id] = uint32_t(mi);
        meshVertexOffsets_.push_back(g.vtxOffset);
        meshTriangleOffsets_.push_back(g.triOffset);
        records.push_back(g);

        MeshInfo info;
        info.vertexCount = vertexCount;
        info.triangleCount = uint32_t(m.indices.size() / 3);
        info.flags = meshFlags(m);
        info.slotCount = uint32_t(m.triSlots.size());
        info.uvOffset = {uvOffsets[0], uvOffsets[1], uvOffsets[2], uvOffsets[3]};
        info.tanOffset = g.tanOffset;
        info.slotOffset = g.slotOffset;
        // Records the content of the index array without keeping a copy of it.
        info.indexHash = xxh64(m.indices.data(), m.indices.size() * sizeof(uint32_t), 0);
        meshInfo_.push_back(info);
        meshBounds_.push_back(meshBounds(m));

        positions.insert(positions.end(), m.positions.begin(), m.positions.begin() + size_t(vertexCount) * 3);
        indices.insert(indices.end(), m.indices.begin(), m.indices.begin() + (m.indices.size() / 3) * 3);
    }

    // The unit light quad that every area light instances.
    lightQuadVertex_ = uint32_t(positions.size() / 3);
    lightQuadTriangle_ = uint32_t(indices.size() / 3);
    const float quadPositions[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const uint32_t quadIndices[6] = {0, 1, 2, 0, 2, 3};
    positions.insert(positions.end(), quadPositions, quadPositions + 12);
    indices.insert(indices.end(), quadIndices, quadIndices + 6);

    // The elements of all six arrays are 4 bytes wide. The budget is asked for before the old
    // geometry is freed.
    const uint64_t need =
        4 * (positions.size() + tangents.size() + indices.size() + slots.size() + uvs.size() + normals.size()) + 64 * T;
    dev_->checkMemoryBudget(need, format("%zu meshes (%zu triangles)", scene.meshes.size(), size_t(T)).c_str());

    // The structures built over the old geometry go before its buffers; buildBlases makes new ones
    // once the new buffers exist.
    releaseAccelerationStructures();
    for (GpuBuffer* b : {&positions_, &indices_, &normals_, &triSlots_, &uvs_, &tangents_, &meshes_}) {
        destroyBuffer(*b);
    }
    positions_ = createBufferWithData(positions.data(), byteSize(positions), kGeometryUsage);
    indices_ = createBufferWithData(indices.data(), byteSize(indices), kGeometryUsage);
    normals_ = createBufferWithData(normals.data(), byteSize(normals), kStorage);
    triSlots_ = createBufferWithData(slots.data(), byteSize(slots), kStorage);
    uvs_ = createBufferWithData(uvs.data(), byteSize(uvs), kStorage);
    tangents_ = createBufferWithData(tangents.data(), byteSize(tangents), kStorage);
    meshes_ = createBufferWithData(records.data(), byteSize(records), kStorage);

    loadStats_.geometryBytes = positions_.allocSize + indices_.allocSize + normals_.allocSize + triSlots_.allocSize +
                               uvs_.allocSize + tangents_.allocSize;
    buildBlases(scene);
}

void PathTracer::uploadTexturesAndDome(const Scene& scene) {
    // Comes first because the texture upload and later uploadMaterials both use the colour setup.
    colour_ = std::make_unique<ColourContext>(setupColour(scene, sceneFolder_));
    log("%s", colourSummary(*colour_).c_str());

    domeTexture_ = -1;
    domeTextureId_ = 0;
    if (scene.environment.type == kEnvDome) {
        for (size_t i = 0; i < scene.textures.size(); ++i) {
            const Texture& t = scene.textures[i];
            // A texture that matches by id but has no pixels cannot light the scene, so it counts
            // as missing and the constant colour is used.
            if (t.id == scene.environment.domeTexture && t.pixelFormat != kPixelFormatNone && !t.pixels.empty()) {
                domeTexture_ = int64_t(i);
                domeTextureId_ = t.id;
                break;
            }
        }
        if (domeTexture_ < 0) {
            log("warning: dome texture %llu is missing or not loaded: the dome renders as a "
                "constant colour x intensity",
                (unsigned long long)scene.environment.domeTexture);
        }
    }

    textures_.release();
    // All bits set stands for no dome texture, as the index argument is unsigned.
    textures_.uploadTextures(*dev_, scene.textures, *colour_, domeTexture_ < 0 ? ~uint64_t(0) : uint64_t(domeTexture_));
    loadStats_.textureCount = scene.textures.size();
    loadStats_.textureBytes = textures_.gpuBytes;
    textureIndex_.clear();
    // Maps ids to scene positions for uploadMaterials. Textures that failed to load are listed
    // too, so users must also test textures_.loaded.
    for (size_t i = 0; i < scene.textures.size(); ++i) textureIndex_[scene.textures[i].id] = uint32_t(i);
    destroyBuffer(texInfo_);
    texInfo_ = createBufferWithData(textures_.texInfo.data(), byteSize(textures_.texInfo), kStorage);
}

// Packs each material into a fixed block of words plus a range of texture bindings in one shared
// list. The feature and cutout arrays run parallel to the records, so one index serves all three.
void PathTracer::uploadMaterials(const Scene& scene) {
    materialCutout_.clear();
    materialFeatures_.clear();
    materialIndex_.clear();
    std::vector<MatGpu> records;
    std::vector<GpuUint4> matTex;
    const bool convertColours = colour_ && (colour_->inputMatrix || colour_->inputProcessor);
    const float nitsPerUnit = scene.colour.nitsPerUnit;

    auto pack = [&](const Material& m) {
        float w[kMaterialBlockWords];
        packMaterialBlock(m, w);
        const uint32_t first = uint32_t(matTex.size());
        std::vector<uint32_t> params;
        for (const TextureBinding& b : m.bindings) {
            auto it = textureIndex_.find(b.textureId);
            // A binding whose texture is unknown or not loaded, or whose parameter lies outside
            // the block, is dropped and the material keeps its constant value. The count below is
            // therefore that of the kept bindings: three with one missing give 2.
            if (it == textureIndex_.end() || it->second >= textures_.loaded.size() || !textures_.loaded[it->second] ||
                b.param >= kMatGpuWords) {
                continue;
            }
            matTex.push_back({b.param, it->second, b.flags, 0});
            params.push_back(b.param);
        }
        // Features and cutout are judged on the values as authored, before colour conversion and
        // luminance scaling change the words.
        const uint32_t features = materialFeatureBits(w, params);
        const bool cutout = materialCutout(w, params);
        if (convertColours) {
            for (uint32_t word : kMaterialColourWords) colour_->convertInputColour(&w[word]);
        }
        // Turns nits into the renderer's radiance unit, the same division lightRadianceScale
        // applies to lights.
        w[kWordEmissionLuminance] /= nitsPerUnit;
        w[kMaterialUnusedWord] = 0.0f;
        MatGpu g{};
        std::memcpy(g.p, w, sizeof(g.p));
        g.info = {first, uint32_t(params.size()), cutout ? kMatInfoCutout : 0u,
                  std::bit_cast<uint32_t>(w[kWordRoundEdgesRadius])};
        records.push_back(g);
        materialFeatures_.push_back(features);
        materialCutout_.push_back(cutout);
    };

    // Must be packed first: index 0 is what uploadInstances uses for instances without materials
    // and for unknown ids.
    pack(makeDefaultMaterial());
    for (const Material& m : scene.materials) {
        materialIndex_[m.id] = uint32_t(records.size());
        pack(m);
    }
    destroyBuffer(materials_);
    destroyBuffer(matTex_);
    materials_ = createBufferWithData(records.data(), byteSize(records), kStorage);
    matTex_ = createBufferWithData(matTex.data(), byteSize(matTex), kStorage);
}

// Builds one record per instance and collects what the scene as a whole needs: bounds, cutout
// flags and shader features. Only materials some instance uses add features. Each instance owns a
// range of instanceMaterials_; after 5 entries, one with three materials gets offset 5 and count
// 3.
void PathTracer::uploadInstances(const Scene& scene) {
    instanceMaterials_.clear();
    instanceCutout_.clear();
    features_ = 0;
    loadStats_.cutoutInstances = 0;
    Aabb bounds;
    std::vector<InstGpu> records;
    records.reserve(scene.instances.size());

    for (const Instance& inst : scene.instances) {
        // Only the first transform is used.
        const Transform3x4& t = inst.transforms.empty() ? kIdentityTransform : inst.transforms[0];
        InstGpu g{};
        g.m0 = {t[0], t[1], t[2], t[3]};
        g.m1 = {t[4], t[5], t[6], t[7]};
        g.m2 = {t[8], t[9], t[10], t[11]};
        GpuFloat4 n[3];
        normalMatrixRows(t.data(), n);
        g.n0 = n[0];
        g.n1 = n[1];
        g.n2 = n[2];
        auto mesh = meshIndex_.find(inst.meshId);
        // A missing mesh is an error, since there is nothing to draw, while a missing material
        // falls back to the default.
        if (mesh == meshIndex_.end()) {
            throwError(format("instance %llu: mesh %llu not found", (unsigned long long)inst.id,
                              (unsigned long long)inst.meshId));
        }
        g.mesh = mesh->second;
        g.matOffset = uint32_t(instanceMaterials_.size());
        bool cutout = false;
        auto addEntry = [&](uint32_t index) {
            instanceMaterials_.push_back(index);
            // One cutout material is enough to mark the whole instance.
            cutout = cutout || materialCutout_[index];
            features_ |= materialFeatures_[index];
        };
        if (inst.materialIds.empty()) {
            addEntry(0);
        } else {
            for (uint64_t id : inst.materialIds) {
                auto it = materialIndex_.find(id);
                addEntry(it == materialIndex_.end() ? 0 : it->second);
            }
        }
        g.matCount = uint32_t(instanceMaterials_.size()) - g.matOffset;
        g.flags = inst.flags;
        g.userId = inst.userId;
        g.randomSeed = inst.randomSeed;
        records.push_back(g);
        instanceCutout_.push_back(cutout);
        loadStats_.cutoutInstances += cutout ? 1 : 0;
        growBounds(bounds, meshBounds_[mesh->second], t.data());
    }
    if (scene.instances.empty()) throwError("scene has no instances");
    if (scene.instances.size() >= (size_t(1) << 23)) {
        throwError("too many instances for the 23-bit instance index");
    }
    // Set after the loop so it replaces the collected bits; the pipeline then covers every feature
    // whatever the materials use.
    if (allFeatures_) features_ = kFeatureAll;
    sceneBounds_ = bounds;
    loadStats_.instances = scene.instances.size();
    loadStats_.instancedTriangles = scene.instancedTriangleCount();

    destroyBuffer(instances_);
    destroyBuffer(instMaterials_);
    instances_ = createBufferWithData(records.data(), byteSize(records), kStorage);
    instMaterials_ = createBufferWithData(instanceMaterials_.data(), byteSize(instanceMaterials_), kStorage);
}

// Waits for the worker and destroys a pipeline nobody took over. The join has to come first
// because the worker writes the pipeline handle. A finished thread must be joined too, as
// destroying a joinable std::thread ends the program.
void PathTracer::joinBackgroundCompile() {
    if (!compile_->running && !compile_->worker.joinable()) return;
    if (compile_->worker.joinable()) compile_->worker.join();
    compile_->running = false;
    if (compile_->pipeline != VK_NULL_HANDLE && dev_) {
        vkDestroyPipeline(dev_->device, compile_->pipeline, nullptr);
    }
    compile_->pipeline = VK_NULL_HANDLE;
}

// Without a checkpoint the pipeline is compiled on the calling thread. With one, a worker compiles
// while this thread keeps polling the checkpoint.
void PathTracer::compileLoadPipeline(const std::function<void()>& checkpoint) {
    if (!checkpoint) {
        std::vector<uint8_t> handles;
        VkPipeline pipeline = createRtPipeline(features_, handles);
        installPipeline(features_, pipeline, handles);
        selectPipeline(features_);
        return;
    }
    // A compile takes as long as the driver needs (on the stand-in, seconds), and the caller may
    // abandon the load meanwhile: it runs on the worker, which the caller's release(false) hands
    // over when the checkpoint throws.
    startBackgroundCompile(features_);
    while (!compile_->ready.load()) {
        checkpoint();
        std::this_thread::sleep_for(std::chrono::milliseconds(kCompilePollMs));
    }
    compile_->worker.join();
    compile_->running = false;
    // Takes the handle out of compile_, so a later joinBackgroundCompile cannot destroy the
    // pipeline now in use.
    const VkPipeline pipeline = std::exchange(compile_->pipeline, VK_NULL_HANDLE);
    if (pipeline == VK_NULL_HANDLE) {
        // Rethrowing keeps the worker's original exception type; otherwise its result text becomes
        // the error.
        if (compile_->failure) std::rethrow_exception(compile_->failure);
        throwError(compile_->result);
    }
    installPipeline(features_, pipeline, compile_->handles);
    selectPipeline(features_);
}

// A compile that is ready but not yet joined no longer counts as running. Compiles left behind by
// earlier scenes do count.
bool PathTracer::compilesRunning() const {
    if (compile_->running && !compile_->ready.load()) return true;
    for (const auto& retired : retired_)
        if (!retired->ready.load()) return true;
    return false;
}

// Frees everything tied to the scene and detaches from the device. With waitForCompiles false, a
// compile not yet claimed moves to retired_ instead of blocking the caller.
void PathTracer::release(bool waitForCompiles) {
    if (!dev_) return;
    if (waitForCompiles || !compile_->running) {
        joinBackgroundCompile();
    } else {
        // The compile keeps the layout it was started with; it is freed with the compile.
        compile_->ownsLayout = true;
        // Cleared so that destroyDescriptorLayout below does not free a layout the compile still
        // uses.
        layout_ = VK_NULL_HANDLE;
        retired_.push_back(std::move(compile_));
        // compile_ must never be null, as joinBackgroundCompile reads it without a check.
        compile_ = std::make_unique<BackgroundCompile>();
    }
    reapRetiredCompiles(waitForCompiles);
    // Work already submitted may still read these objects, so the device has to be idle before any
    // is destroyed.
    vkDeviceWaitIdle(dev_->device);
    for (auto& [bits, variant] : pipelines_) {
        if (variant.pipeline != VK_NULL_HANDLE) vkDestroyPipeline(dev_->device, variant.pipeline, nullptr);
        dev_->destroyBuffer(variant.sbt);
    }
    pipelines_.clear();
    destroyDescriptorLayout();
    releaseAccelerationStructures();
    // A new buffer member must be added to this list, or it stays allocated when the scene is
    // released.
    for (GpuBuffer* b : {&positions_, &indices_, &normals_,  &triSlots_,    &meshes_,    &instances_, &instMaterials_,
                         &materials_, &lights_,  &alias_,    &accum_,       &readback_,  &lut_,       &texInfo_,
                         &matTex_,    &uvs_,     &tangents_, &envAliasBuf_, &accumHalf_, &noise_}) {
        dev_->destroyBuffer(*b);
    }
    textures_.release();
    colour_.reset();
    currentPipeline_ = VK_NULL_HANDLE;
    regions_ = {};
    accumPixels_ = 0;
    domeSampling_ = false;
    features_ = 0;
    currentFeatures_ = 0;
    // Cleared last because the steps above need the device. A second release then returns at once.
    dev_ = nullptr;
}

}  // namespace quorin
