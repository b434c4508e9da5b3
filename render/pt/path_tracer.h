#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <vulkan/vulkan.h>

#include "common/image/image.h"
#include "common/scene/scene.h"
#include "common/scene/scene_ids.h"
#include "render/colour/colour_context.h"
#include "render/gpu/vk_context.h"
#include "render/pt/noise_estimate.h"
#include "render/pt/record_packing.h"
#include "render/pt/render_params.h"
#include "render/pt/scene_update.h"
#include "render/pt/texture_set.h"
#include "render/shaders/pt_records.h"

namespace quorin {

// Host copy of what a mesh put into the geometry buffers.
struct MeshInfo {
    uint32_t vertexCount = 0;
    uint32_t triangleCount = 0;
    uint32_t flags = 0;
    uint32_t slotCount = 0;
    std::array<uint32_t, 4> uvOffset{};
    uint32_t tanOffset = 0;
    uint32_t slotOffset = 0;
    uint64_t indexHash = 0;
};

// Figures of the last scene upload (also sent back by the render server).
struct PtLoadStats {
    uint64_t meshes = 0;
    uint64_t instances = 0;
    uint64_t lights = 0;
    uint64_t triangles = 0;
    uint64_t instancedTriangles = 0;
    uint32_t blasCount = 0;
    uint32_t blasSubmissions = 0;
    double uploadMs = 0;
    double blasGpuMs = 0;
    double maxSubmissionMs = 0;
    double tlasGpuMs = 0;
    double accelWallMs = 0;
    uint64_t geometryBytes = 0;
    uint64_t blasBytes = 0;
    uint64_t tlasBytes = 0;
    uint64_t peakScratchBytes = 0;
    uint64_t tablesBytes = 0;
    uint64_t textureBytes = 0;
    uint64_t textureCount = 0;
    uint64_t cutoutInstances = 0;
    uint32_t domeTableW = 0;
    uint32_t domeTableH = 0;
    double domeBuildMs = 0;
    double pipelineMs = 0;
    double lutMs = 0;
    double totalMs = 0;
};

// One compiled pipeline of a feature set with its shader binding table.
struct PipelineVariant {
    VkPipeline pipeline = VK_NULL_HANDLE;
    GpuBuffer sbt;
    std::array<VkStridedDeviceAddressRegionKHR, 4> regions{};  // raygen, miss, hit, callable
};

// The one background pipeline compile. It compiles on its own device and pipeline layout, so a
// scene load need not wait for it: the load hands a compile still running to the tracer's
// retired list, with the layout it compiles against, and both are finished and freed later.
struct BackgroundCompile {
    VkContext* device = nullptr;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    bool ownsLayout = false;  // a retired compile frees the layout of the scene it was started for
    std::thread worker;
    std::atomic<bool> ready{false};
    uint32_t features = 0;
    VkPipeline pipeline = VK_NULL_HANDLE;
    std::vector<uint8_t> handles;
    std::string result;
    std::exception_ptr failure;  // what a failed compile threw
    bool running = false;
    // The owner joins the worker before this runs; a joinable thread here ends the program.
    ~BackgroundCompile() = default;
};

// A mesh's own bottom-level structure, kept so that live edits can refit it in place.
struct RefitBlas {
    VkAccelerationStructureKHR as = VK_NULL_HANDLE;
    GpuBuffer buffer;
    uint64_t address = 0;
    uint64_t scratchSize = 0;  // max(build, update) scratch, aligned
    uint32_t refits = 0;       // since its last build
    double area = 0;           // bounding-box surface area at its last build
};

// A fresh BLAS build is forced after this many refits in a row, or when the mesh's bounding
// box grew past kRefitAreaGrowth times its area at the build (a refit keeps the old tree's
// shape, which traces ever slower as the mesh drifts from it).
inline constexpr uint32_t kMaxRefitsPerBuild = 15;
inline constexpr double kRefitAreaGrowth = 2.0;

class PathTracer;
// The background compile's worker: compiles one variant into the compile record.
void compilePipelineInBackground(BackgroundCompile* compile);
// A ray-tracing pipeline of the feature set on that device and layout, with its group handles.
VkPipeline createRtPipelineOn(VkContext& device, VkPipelineLayout layout, uint32_t features,
                              std::vector<uint8_t>& handles);

// The push block of one job: camera, environment and lights of the loaded scene, the given
// values, the whole frame as region; spp and sampleBase are left to the pass loop.
void makePushConstants(PathTracer& pt, PtPush& push, uint32_t width, uint32_t height, uint32_t mode, uint32_t maxDepth,
                       uint32_t rrDepth, uint32_t seed, float indirectClamp, uint32_t lodMode, uint32_t domeSampling);
// Runs passes of `push` until totalSpp samples are done or onPass returns false; checkpoint
// (samples done -> next sample count a pass must end at) may cut passes. msPerSppEstimate sizes
// the first pass; kCostUnknown makes it one sample.
void runPasses(PathTracer& pt, PtPush& push, uint32_t totalSpp, double msPerSppEstimate, PtRenderStats* stats, bool log,
               const std::function<bool(uint32_t, uint32_t)>& onPass,
               const std::function<uint32_t(uint32_t)>& checkpoint);
// Throws when the device cannot render the frame in one ray dispatch.
void checkRenderSize(const VkContext& context, uint32_t width, uint32_t height);

// The production renderer: one loaded scene on one GPU, in the records the shaders read.
class PathTracer {
public:
    PathTracer();
    ~PathTracer();
    PathTracer(const PathTracer&) = delete;
    PathTracer& operator=(const PathTracer&) = delete;

    // Puts the scene on the GPU, replacing any loaded scene. Textures must be decoded already.
    // sceneFolder: the scene file's folder, where a relative colour configuration is found.
    // checkpoint, when given, is called between the load's stages and every few milliseconds
    // while its pipeline compiles (on the background worker then); it may throw to abandon the
    // load, which leaves a compile still running to finish on its own (release(false)).
    void load(VkContext& context, const Scene& scene, bool allFeatures, const std::string& sceneFolder = std::string(),
              const std::function<void()>& checkpoint = std::function<void()>());
    // Frees everything of the loaded scene; nothing when nothing is loaded. Without
    // waitForCompiles a pipeline still compiling is left to finish on its own and freed later.
    void release(bool waitForCompiles = true);

    // Pipelines by feature set (see featureNames).
    VkPipeline createRtPipeline(uint32_t features, std::vector<uint8_t>& handles);
    void installPipeline(uint32_t features, VkPipeline pipeline, const std::vector<uint8_t>& handles);
    void selectPipeline(uint32_t features);
    // Makes the pipeline of the needed features current; with wait, compiles it first.
    // Returns true when it switched the current variant.
    bool ensurePipeline(bool wait);
    void startBackgroundCompile(uint32_t features);
    void finishBackgroundCompile();

    // Device-local buffer of max(16, bytes) filled through a staging buffer of at most 64 MiB.
    GpuBuffer createBufferWithData(const void* data, uint64_t bytes, VkBufferUsageFlags usage);
    void uploadToBuffer(GpuBuffer& target, const void* data, uint64_t bytes);

    // Renders the loaded scene pass by pass; the image is width x height RGBA, alpha 1.
    ImageF render(const PtRenderParams& params, PtRenderStats* stats, bool logPasses);
    // Copies the first width x height float4 of gAccum into the image, or into caller memory
    // of width x height x 4 floats (a frame slot).
    void readAccumInto(ImageF& image, uint32_t width, uint32_t height);
    void readAccumInto(float* pixels, uint32_t width, uint32_t height);
    // The noise metric of the accumulation over the job's region (one noise pass); -1 when
    // there is no accumulation of the job's size.
    NoiseEstimate estimateNoise(const PtRenderParams& params);
    // Computes the GGX energy tables on the GPU and returns them; gLut holds the built-in
    // tables again afterwards, also when the build fails.
    std::vector<float> buildLutsOnGpu();
    // BSDF test mode 1..8: width cos(theta_o) cells by height roughness rows, spp samples each.
    ImageF bsdfTest(uint32_t mode, uint32_t width, uint32_t height, uint32_t spp, PtRenderStats* stats);

    // ---- Live editing and interactive passes

    // Brings the GPU scene in line with `scene` after a delta described by `update`: refits or
    // rebuilds only what changed. No rollback: a failure leaves the GPU scene partly updated.
    SceneUpdateResult& applySceneUpdate(SceneUpdateResult& result, const Scene& scene, const SceneUpdate& update);
    // Writes a mesh's new vertex data over its old place and refits or rebuilds its own BLAS;
    // false when the mesh no longer fits its place (other counts or other index data).
    bool buildOrRefitBlas(const Mesh& mesh, uint32_t meshIndex, SceneUpdateResult& result);
    // A staged write into a device buffer, in chunks of at most 64 MiB; returns the submissions.
    uint32_t writeBuffer(const GpuBuffer& buffer, uint64_t offset, const void* data, uint64_t bytes);
    // One accumulation pass sized to params.passBudgetMs (50 ms when 0 or above 50) by the
    // measured cost per sample; returns the samples rendered, gpuMs the pass's GPU time.
    uint32_t runTimedPass(const PtRenderParams& params, uint32_t sampleBase, uint32_t sppLeft, double& gpuMs);
    // Keeps a pipeline installed that covers the needed features (waiting for the general one
    // only when nothing installed covers them). Without wait, a pipeline that is installed goes
    // on rendering while the general one compiles; adoptCoveringPipeline then takes it over.
    void waitGeneralPipeline(SceneUpdateResult* result, bool wait = true);
    // While the installed pipeline lacks a feature the scene needs: takes over a finished compile
    // that covers it, or keeps the general pipeline's compile going. True when it switched to a
    // pipeline that renders what the one before left out (the image changes).
    bool adoptCoveringPipeline();
    // The installed pipeline renders every feature the scene needs.
    bool pipelineCoversScene() const { return (currentFeatures_ & features_) == features_; }
    // Takes over a finished background compile, or starts the general pipeline's when missing.
    void pollSpecialization();
    const std::map<uint32_t, RefitBlas>& refitBlases() const { return refitBlas_; }

    // Grow-only accumulation (bindings 11, 19) and noise (binding 20) buffers.
    void ensureAccumulation(uint64_t pixels);
    void ensureNoiseBuffer(uint64_t blocks);

    // What the renderer, the tests and the server read.
    bool isLoaded() const { return dev_ != nullptr; }
    const PtLoadStats& loadStats() const { return loadStats_; }
    uint32_t features() const { return features_; }
    // The features the scene needs now (live edits change them; ensurePipeline follows).
    void setFeatures(uint32_t features) { features_ = features; }
    uint32_t currentFeatures() const { return currentFeatures_; }
    bool hasPipeline(uint32_t features) const { return pipelines_.count(features) != 0; }
    bool compileRunning() const { return compile_->running; }
    // Compiles handed over by scene loads that are still running.
    size_t retiredCompiles() const { return retired_.size(); }
    // A pipeline compile (the current or a handed-over one) has not finished yet.
    bool compilesRunning() const;
    VkPipeline currentPipeline() const { return currentPipeline_; }
    VkPipelineLayout pipelineLayout() const { return layout_; }
    VkDescriptorSet descriptorSet() const { return set_; }
    const std::array<VkStridedDeviceAddressRegionKHR, 4>& sbtRegions() const { return regions_; }
    const GpuBuffer& accumBuffer() const { return accum_; }
    // The storage buffer behind a binding; null for the TLAS and the textures.
    const GpuBuffer* bindingBuffer(uint32_t binding) const;
    size_t blasCount() const { return blas_.size(); }
    uint32_t textureSlots() const { return textureSlots_; }
    const TextureSet& textures() const { return textures_; }
    const Camera& camera() const { return camera_; }
    // The camera the next renders look through (load takes the scene's).
    void setCamera(const Camera& camera) { camera_ = camera; }
    const Aabb& sceneBounds() const { return sceneBounds_; }
    const std::vector<uint32_t>& lightQuadMasks() const { return lightQuadMasks_; }
    uint32_t lightEntries() const { return lightEntries_; }
    uint32_t rectLights() const { return rectLights_; }
    float envSelectProb() const { return envSelectProb_; }
    const std::array<float, 3>& envRadiance() const { return envRadiance_; }
    const std::array<float, 2>& envRot() const { return envRot_; }
    bool domeSampling() const { return domeSampling_; }
    int32_t domeTexIndex() const { return domeTexIndex_; }
    uint32_t domeTableW() const { return domeTableW_; }
    uint32_t domeTableH() const { return domeTableH_; }
    double domeMeanLuminance() const { return domeMeanLuminance_; }
    const ColourContext* colour() const { return colour_.get(); }

    // Upload steps of load, in this order.
    void uploadMeshes(const Scene& scene);
    void uploadTexturesAndDome(const Scene& scene);
    void uploadMaterials(const Scene& scene);
    void uploadInstances(const Scene& scene);
    void uploadLights(const Scene& scene, bool rebuildDome);

    void buildBlases(const Scene& scene);
    void buildTlas(const Scene& scene);
    void releaseAccelerationStructures();

    void createDescriptorLayout(uint32_t textureSlots);
    void writeDescriptors();
    void destroyDescriptorLayout();

private:
    friend void makePushConstants(PathTracer&, PtPush&, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                  float, uint32_t, uint32_t);
    friend void computeLutsOnGpu(PathTracer&, std::vector<float>&, double*);
    friend void runPasses(PathTracer&, PtPush&, uint32_t, double, PtRenderStats*, bool,
                          const std::function<bool(uint32_t, uint32_t)>&, const std::function<uint32_t(uint32_t)>&);

    void destroyBuffer(GpuBuffer& buffer);
    void joinBackgroundCompile();
    // Frees the retired compiles that have finished (all of them, waiting, with wait).
    void reapRetiredCompiles(bool wait);
    // The load's pipeline: compiled here, or on the background worker while checkpoint is polled.
    void compileLoadPipeline(const std::function<void()>& checkpoint);
    void destroyTlas();
    void destroyRefitBlases();
    void growDescriptorLayout(SceneUpdateResult& result);
    uint64_t blasAddress(uint32_t meshIndex) const;

    VkContext* dev_ = nullptr;
    std::string sceneFolder_;
    Camera camera_;
    bool allFeatures_ = false;
    bool logDetails_ = true;
    uint32_t features_ = 0;
    std::unique_ptr<ColourContext> colour_;
    IdMap<uint32_t> meshIndex_, textureIndex_, materialIndex_;
    std::vector<uint32_t> meshVertexOffsets_, meshTriangleOffsets_;
    std::vector<MeshInfo> meshInfo_;
    std::vector<Aabb> meshBounds_;
    uint32_t lightQuadVertex_ = 0, lightQuadTriangle_ = 0;
    std::vector<bool> materialCutout_;
    std::vector<bool> instanceCutout_;
    std::vector<uint32_t> materialFeatures_;
    std::vector<uint32_t> instanceMaterials_;
    Aabb sceneBounds_;
    int64_t domeTexture_ = -1;
    uint64_t domeTextureId_ = 0;  // the id behind domeTexture_; 0 when none
    std::vector<AliasGpu> envAlias_;
    double domeMeanLuminance_ = 0;
    std::vector<std::array<float, 12>> lightQuads_;
    std::vector<uint32_t> lightQuadMasks_;
    std::vector<bool> lightQuadDisk_;
    uint32_t textureSlots_ = 0;
    std::map<uint32_t, PipelineVariant> pipelines_;
    std::unique_ptr<BackgroundCompile> compile_ = std::make_unique<BackgroundCompile>();
    std::vector<std::unique_ptr<BackgroundCompile>> retired_;
    PtLoadStats loadStats_;
    // Every binding but the TLAS and the textures is a storage buffer.
    static constexpr uint32_t kStorageBindings = kBindingCount - 2;
    struct BufferBinding {
        uint32_t binding;
        const GpuBuffer* buffer;
    };
    std::array<BufferBinding, kStorageBindings> storageBuffers() const;

    // The storage buffers with scene data.
    GpuBuffer positions_, indices_, normals_, triSlots_, meshes_, instances_, instMaterials_, materials_, lights_,
        alias_, lut_, texInfo_, matTex_, uvs_, tangents_, envAliasBuf_;
    TextureSet textures_;
    GpuBuffer blasBuffer_, tlasBuffer_, tlasInstances_;
    GpuBuffer accum_;
    GpuBuffer readback_;
    GpuBuffer accumHalf_, noise_;
    std::vector<VkAccelerationStructureKHR> blas_;
    VkAccelerationStructureKHR tlas_ = VK_NULL_HANDLE;
    VkDescriptorSetLayout dsl_ = VK_NULL_HANDLE;
    VkPipelineLayout layout_ = VK_NULL_HANDLE;
    VkPipeline currentPipeline_ = VK_NULL_HANDLE;  // not owned
    VkDescriptorPool dpool_ = VK_NULL_HANDLE;
    VkDescriptorSet set_ = VK_NULL_HANDLE;
    std::array<VkStridedDeviceAddressRegionKHR, 4> regions_{};
    uint64_t accumPixels_ = 0;
    std::array<float, 3> envRadiance_{};
    uint32_t envFlags_ = 0;
    float envSelectProb_ = 0;
    std::array<float, 2> envRot_{1.0f, 0.0f};
    bool domeSampling_ = false;
    int32_t domeTexIndex_ = 0;
    uint32_t domeTableW_ = 0, domeTableH_ = 0;
    uint32_t lightEntries_ = 0, rectLights_ = 0;
    uint32_t currentFeatures_ = 0;
    double lastSubmitMs_ = -1e30;
    std::map<uint32_t, RefitBlas> refitBlas_;  // by mesh index
    // The measured GPU cost of a timed pass and what it belongs to (region, features, depth).
    uint64_t costKey_ = 0;
    double msPerSpp_ = 0;
    uint32_t timedSpp_ = 0;  // samples of the last timed pass under costKey_
};

}  // namespace quorin
