// Ray-tracing pipelines per feature set, their shader binding tables, and the one background
// compile that lets rendering go on with the current variant while another is built.
#include <chrono>

#include "common/elapsed.h"
#include "common/error.h"
#include "common/format.h"
#include "common/log.h"
#include "common/test_fault.h"
#include "render/gpu/vk_objects.h"
#include "render/gpu/vk_result.h"
#include "render/pt/feature_names.h"
#include "render/pt/path_tracer.h"
#include "render/shaders/pt_shaders.h"

namespace quorin {

VkPipeline PathTracer::createRtPipeline(uint32_t features, std::vector<uint8_t>& handles) {
    return createRtPipelineOn(*dev_, layout_, features, handles);
}

// Builds one variant by handing features to all four shader stages as a specialization constant.
// The caller owns the returned pipeline, and handles receives the group handles in the order
// raygen, miss, hit. A failure throws after the modules and any pipeline made so far are
// destroyed.
VkPipeline createRtPipelineOn(VkContext& d, VkPipelineLayout layout, uint32_t features, std::vector<uint8_t>& handles) {
    if (consumeTestFault("pipeline_compile")) throwError("pipeline compile refused by the test fault");
    const ShaderCode* code[4] = {&kPtRayGenShader, &kPtMissShader, &kPtClosestHitShader, &kPtAnyHitShader};
    const VkShaderStageFlagBits stageBits[4] = {VK_SHADER_STAGE_RAYGEN_BIT_KHR, VK_SHADER_STAGE_MISS_BIT_KHR,
                                                VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR, VK_SHADER_STAGE_ANY_HIT_BIT_KHR};
    VkShaderModule modules[4] = {};
    auto destroyModules = [&] {
        for (VkShaderModule& m : modules) {
            if (m != VK_NULL_HANDLE) vkDestroyShaderModule(d.device, m, nullptr);
            m = VK_NULL_HANDLE;
        }
    };
    try {
        for (int i = 0; i < 4; ++i) modules[i] = createShaderModule(d, code[i]->words, code[i]->byteSize);
    } catch (...) {
        destroyModules();
        throw;
    }

    const VkSpecializationMapEntry entry{0, 0, sizeof(uint32_t)};
    const VkSpecializationInfo spec{1, &entry, sizeof(uint32_t), &features};
    VkPipelineShaderStageCreateInfo stages[4];
    for (int i = 0; i < 4; ++i) {
        stages[i] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
        stages[i].stage = stageBits[i];
        stages[i].module = modules[i];
        stages[i].pName = code[i]->entryPoint;
        stages[i].pSpecializationInfo = &spec;
    }
    VkRayTracingShaderGroupCreateInfoKHR groups[3];
    for (int g = 0; g < 3; ++g) {
        groups[g] = {VK_STRUCTURE_TYPE_RAY_TRACING_SHADER_GROUP_CREATE_INFO_KHR};
        // Unused slots need this marker because 0 is a valid stage index: left at zero, a slot
        // would name the raygen stage.
        groups[g].generalShader = VK_SHADER_UNUSED_KHR;
        groups[g].closestHitShader = VK_SHADER_UNUSED_KHR;
        groups[g].anyHitShader = VK_SHADER_UNUSED_KHR;
        groups[g].intersectionShader = VK_SHADER_UNUSED_KHR;
    }
    groups[0].type = VK_RAY_TRACING_SHADER_GROUP_TYPE_GENERAL_KHR;
    groups[0].generalShader = 0;
    groups[1].type = VK_RAY_TRACING_SHADER_GROUP_TYPE_GENERAL_KHR;
    groups[1].generalShader = 1;
    groups[2].type = VK_RAY_TRACING_SHADER_GROUP_TYPE_TRIANGLES_HIT_GROUP_KHR;
    groups[2].closestHitShader = 2;
    groups[2].anyHitShader = 3;

    VkRayTracingPipelineCreateInfoKHR ci{VK_STRUCTURE_TYPE_RAY_TRACING_PIPELINE_CREATE_INFO_KHR};
    ci.stageCount = 4;
    ci.pStages = stages;
    ci.groupCount = 3;
    ci.pGroups = groups;
    ci.maxPipelineRayRecursionDepth = 1;
    ci.layout = layout;
    VkPipeline pipe = VK_NULL_HANDLE;
    VkResult r = d.vkCreateRayTracingPipelinesKHR(d.device, VK_NULL_HANDLE, d.pipelineCache, 1, &ci, nullptr, &pipe);
    // Vulkan allows modules to go once the create call has returned. Doing it before the check
    // means a failed compile does not leak them.
    destroyModules();
    QUORIN_VK_CHECK(r);

    // With a 32-byte handle this gives 96 bytes: raygen at 0, miss at 32, hit at 64.
    handles.assign(3 * size_t(d.rtPipelineProperties.shaderGroupHandleSize), 0);
    try {
        QUORIN_VK_CHECK(d.vkGetRayTracingShaderGroupHandlesKHR(d.device, pipe, 0, 3, handles.size(), handles.data()));
    } catch (...) {
        vkDestroyPipeline(d.device, pipe, nullptr);
        throw;
    }
    return pipe;
}

// Takes over pipeline and files it under features with its own shader binding table. The table is
// built before an older variant is touched, so if that fails the new pipeline is destroyed and the
// existing variants stay usable.
void PathTracer::installPipeline(uint32_t features, VkPipeline pipeline, const std::vector<uint8_t>& handles) {
    VkContext& d = *dev_;
    PipelineVariant v;
    v.pipeline = pipeline;
    try {
        const ShaderBindingTable table = createShaderBindingTable(d, handles);
        v.sbt = table.buffer;
        v.regions = table.regions;
    } catch (...) {
        vkDestroyPipeline(d.device, pipeline, nullptr);
        throw;
    }

    bool wasCurrent = false;
    auto old = pipelines_.find(features);
    if (old != pipelines_.end()) {
        wasCurrent = old->second.pipeline == currentPipeline_;
        if (wasCurrent) currentPipeline_ = VK_NULL_HANDLE;
        vkDestroyPipeline(d.device, old->second.pipeline, nullptr);
        d.destroyBuffer(old->second.sbt);
        pipelines_.erase(old);
    }
    pipelines_.emplace(features, v);
    // Replacing the current variant must not leave passes without a pipeline.
    if (wasCurrent) selectPipeline(features);
}

// Pipeline and regions change together because a trace binds the one and finds its shader handles
// through the other. The variant must already be installed; at() throws otherwise.
void PathTracer::selectPipeline(uint32_t features) {
    const PipelineVariant& v = pipelines_.at(features);
    currentFeatures_ = features;
    currentPipeline_ = v.pipeline;
    regions_ = v.regions;
}

// Returns true only when this call switched variants. Without wait it never starts a compile: it
// collects a finished one and swaps if the wanted variant exists. With wait and no compile under
// way, the first turn starts one and the second joins it, installs it and swaps, or throws if the
// build failed.
bool PathTracer::ensurePipeline(bool wait) {
    if (!dev_) return false;
    bool compiledHere = false;
    for (;;) {
        if (compile_->running && (compile_->ready.load() || (wait && compile_->features == features_))) {
            finishBackgroundCompile();
        }
        if (features_ != currentFeatures_ && pipelines_.count(features_)) {
            log("pipeline swapped: [%s] -> [%s]", featureNames(currentFeatures_).c_str(),
                featureNames(features_).c_str());
            selectPipeline(features_);
            return true;
        }
        if (!wait || features_ == currentFeatures_ || compile_->running) return false;
        // One compile per waiting call: a variant that cannot be built fails the call instead
        // of being retried for ever.
        if (compiledHere) {
            throwError(format("pipeline [%s] %s", featureNames(features_).c_str(), compile_->result.c_str()));
        }
        startBackgroundCompile(features_);
        compiledHere = true;
    }
}

// Runs on the worker thread and writes only into compile, not into the tracer. A std::exception
// becomes a null pipeline plus text in result, because one leaving a thread function would end the
// process.
void compilePipelineInBackground(BackgroundCompile* compile) {
    BackgroundCompile& c = *compile;
    const auto start = std::chrono::steady_clock::now();
    try {
        c.pipeline = createRtPipelineOn(*c.device, c.layout, c.features, c.handles);
        const double ms = msSince(start);
        c.result = format("%.1f ms", ms);
    } catch (const std::exception& e) {
        c.pipeline = VK_NULL_HANDLE;
        c.result = std::string("failed: ") + e.what();
        c.failure = std::current_exception();
    }
    // Must stay last: the render thread reads pipeline, handles and result after seeing ready, and
    // this atomic write makes them visible to it.
    c.ready.exchange(true);
}

// There is one compile slot, so a request is dropped while a compile runs or when the variant
// already exists. The fields are filled before the thread starts, since the worker reads them
// without a lock.
void PathTracer::startBackgroundCompile(uint32_t features) {
    reapRetiredCompiles(false);
    if (compile_->running || pipelines_.count(features)) return;
    compile_->running = true;
    compile_->ready.exchange(false);
    compile_->device = dev_;
    compile_->layout = layout_;
    compile_->features = features;
    compile_->pipeline = VK_NULL_HANDLE;
    compile_->result.clear();
    compile_->failure = nullptr;
    try {
        compile_->worker = std::thread(compilePipelineInBackground, compile_.get());
    } catch (...) {
        compile_->running = false;
        throw;
    }
}

// Joins the worker, blocking if it is still compiling, and installs its result on the calling
// thread, so the worker never changes pipelines_. A failed build only logs a warning here.
void PathTracer::finishBackgroundCompile() {
    if (!compile_->running) return;
    compile_->worker.join();
    compile_->running = false;
    const std::string names = featureNames(compile_->features);
    if (compile_->pipeline != VK_NULL_HANDLE) {
        const VkPipeline pipeline = compile_->pipeline;
        // The slot lets go of the handle first, because installPipeline destroys the pipeline if
        // the table cannot be built, and a handle left here could be destroyed twice.
        compile_->pipeline = VK_NULL_HANDLE;
        installPipeline(compile_->features, pipeline, compile_->handles);
        log("pipeline [%s] compiled in the background (%s)", names.c_str(), compile_->result.c_str());
    } else {
        log("warning: background pipeline [%s] %s", names.c_str(), compile_->result.c_str());
    }
    compile_->pipeline = VK_NULL_HANDLE;
}

// Frees the compiles parked in retired_. Without wait, those still running are left for a later
// call; with wait, each is joined however long it takes.
void PathTracer::reapRetiredCompiles(bool wait) {
    for (auto it = retired_.begin(); it != retired_.end();) {
        BackgroundCompile& c = **it;
        if (!wait && !c.ready.load()) {
            ++it;
            continue;
        }
        if (c.worker.joinable()) c.worker.join();
        if (c.pipeline != VK_NULL_HANDLE) vkDestroyPipeline(c.device->device, c.pipeline, nullptr);
        if (c.ownsLayout && c.layout != VK_NULL_HANDLE) vkDestroyPipelineLayout(c.device->device, c.layout, nullptr);
        it = retired_.erase(it);
    }
}

}  // namespace quorin
