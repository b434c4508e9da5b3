// The render loop: push constants, passes under the GPU time budget, read-back.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/error.h"
#include "common/format.h"
#include "common/log.h"
#include "render/pt/pass_plan.h"
#include "render/pt/path_tracer.h"

namespace quorin {

namespace {

// A vkCmdPushConstants call must name all stages of the layout range that covers its bytes, so
// this mask and the layout have to change together.
constexpr VkShaderStageFlags kPushStages = VK_SHADER_STAGE_RAYGEN_BIT_KHR | VK_SHADER_STAGE_ANY_HIT_BIT_KHR |
                                           VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR | VK_SHADER_STAGE_MISS_BIT_KHR;

// Carries an integer through a float slot without changing a bit: 0x3F800000 arrives as 1.0f,
// where a cast would give about 1.07e9. To get the integer back, the bits must be reinterpreted,
// not converted.
float uintAsFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

std::array<float, 3> normalizedColumn(const Transform3x4& t, int c) {
    const float x = t[c], y = t[4 + c], z = t[8 + c];
    const float l = std::sqrt(x * x + y * y + z * z);
    return {x / l, y / l, z / l};
}

}  // namespace

// Vulkan bounds the width and height of a ray dispatch by the compute group count times the group
// size. The product is taken in 64 bits because a 32-bit count near its maximum times 1024 would
// wrap.
void checkRenderSize(const VkContext& context, uint32_t width, uint32_t height) {
    const VkPhysicalDeviceLimits& l = context.properties.limits;
    DispatchLimits limits;
    limits.maxX = uint64_t(l.maxComputeWorkGroupCount[0]) * l.maxComputeWorkGroupSize[0];
    limits.maxY = uint64_t(l.maxComputeWorkGroupCount[1]) * l.maxComputeWorkGroupSize[1];
    limits.maxInvocations = context.rtPipelineProperties.maxRayDispatchInvocationCount;
    limits.maxStorageBufferRange = l.maxStorageBufferRange;
    limits.gpuName = context.gpu.name;
    checkRenderSizeAgainst(width, height, limits);
}

// Starts from zeroed memory, so spp, sampleBase, halfOn and the region offset stay 0 until the
// caller sets them, while the region size defaults to the whole frame. The fourth components of
// the camera vectors carry scalars: tanH, tanV, the indirect clamp and the environment selection
// probability.
void makePushConstants(PathTracer& pt, PtPush& push, uint32_t width, uint32_t height, uint32_t mode, uint32_t maxDepth,
                       uint32_t rrDepth, uint32_t seed, float indirectClamp, uint32_t lodMode, uint32_t domeSampling) {
    std::memset(&push, 0, sizeof(push));
    const Camera& cam = pt.camera_;
    const Transform3x4& T = cam.transform;
    const float t = std::tan(cam.fov / 2);
    const float aspect = float(width) * cam.pixelAspect / float(height);
    // The given field of view fixes one tangent and the aspect gives the other. For a vertical 90
    // degrees at 1920x1080 with square pixels, t is 1, tanV 1, tanH about 1.78 and pixelSpread 2 /
    // 1080, about 0.00185.
    const float tanH = cam.fovIsVertical ? t * aspect : t;
    const float tanV = cam.fovIsVertical ? t : t / aspect;
    const auto right = normalizedColumn(T, 0), up = normalizedColumn(T, 1), back = normalizedColumn(T, 2);
    push.camPos = {T[3], T[7], T[11], tanH};
    push.camRight = {right[0], right[1], right[2], tanV};
    push.camUp = {up[0], up[1], up[2], indirectClamp};
    // The third column points backwards, so the view direction is its negation.
    push.camFwd = {-back[0], -back[1], -back[2], pt.envSelectProb_};
    push.envRadiance = {pt.envRadiance_[0], pt.envRadiance_[1], pt.envRadiance_[2], uintAsFloat(pt.envFlags_)};
    push.envRot = {pt.envRot_[0], pt.envRot_[1], 0, 0};
    push.width = width;
    push.height = height;
    push.maxDepth = maxDepth;
    push.rrDepth = rrDepth;
    push.seed = seed;
    push.mode = mode;
    push.lightEntries = pt.lightEntries_;
    push.rectLights = pt.rectLights_;
    push.lodMode = lodMode;
    push.pixelSpread = 2.0f * tanV / float(height);
    // With the tracer's dome sampling on, the option is an offset from the importance mode, and
    // the min holds larger values at the cosine mode. With it off, the option is ignored.
    push.envMode =
        pt.domeSampling_ ? std::min(kEnvModeDomeImportance + domeSampling, kEnvModeDomeCosine) : kEnvModeConstant;
    push.domeTex = pt.domeSampling_ ? uint32_t(std::max(0, pt.domeTexIndex_)) : 0;
    push.domeW = pt.domeTableW_;
    push.domeH = pt.domeTableH_;
    push.regionW = width;
    push.regionH = height;
    push.noiseScale = 1.0f;
}

// Splits totalSpp into passes, each submitted and waited for before the next, with PassSizer
// choosing the sizes and being told each measured GPU time. push keeps the caller's region and
// mode while spp and sampleBase are rewritten per pass. A stats object passed in is not cleared,
// and gpuMsTotal and gpuMsMax build on its old values, so it should arrive zeroed.
void runPasses(PathTracer& pt, PtPush& push, uint32_t totalSpp, double msPerSppEstimate, PtRenderStats* stats, bool log,
               const std::function<bool(uint32_t, uint32_t)>& onPass,
               const std::function<uint32_t(uint32_t)>& checkpoint) {
    VkContext& d = *pt.dev_;
    PtRenderStats local;
    PtRenderStats& s = stats ? *stats : local;
    const double t0 = steadyNowMs();
    PassSizer sizer(msPerSppEstimate, t0 - pt.lastSubmitMs_);
    uint32_t done = 0;
    for (uint32_t pass = 1; done < totalSpp; ++pass) {
        bool cut = false;
        const uint32_t n = sizer.next(done, totalSpp, checkpoint, cut);
        push.spp = n;
        // The count already done is the first sample index of this pass: after passes of 1 and 4
        // samples the next starts at 5, so no index repeats.
        push.sampleBase = done;

        VkCommandBuffer cmd = d.beginOneShot();
        // The previous pass's (or a clear's) writes are what this pass continues.
        memoryBarrier(d, cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_ACCESS_MEMORY_WRITE_BIT,
                      VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR,
                      VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT);
        d.beginTimestamp(cmd, 0);
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, pt.currentPipeline_);
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, pt.layout_, 0, 1, &pt.set_, 0, nullptr);
        vkCmdPushConstants(cmd, pt.layout_, kPushStages, 0, sizeof(PtPush), &push);
        const auto& r = pt.regions_;
        d.vkCmdTraceRaysKHR(cmd, &r[0], &r[1], &r[2], &r[3], push.regionW, push.regionH, 1);
        d.endTimestamp(cmd, 0);
        d.submitAndWait(cmd);
        // Taken after the wait, because the sizing of a later call is given the time that has gone
        // by since the GPU finished.
        pt.lastSubmitMs_ = steadyNowMs();
        const double t = readTimestampMs(d, 0);

        if (log)
            quorin::log("  pass %u: %u spp (samples %u..%u), GPU %.3f ms (budget %.0f ms)", pass, n, done, done + n - 1,
                        t, kPassBudgetMs);
        checkPassBackstop(t);
        s.gpuMsTotal += t;
        s.gpuMsMax = std::max(s.gpuMsMax, t);
        s.passes = pass;
        done += n;
        sizer.record(n, cut, t);
        if (pass == 1) s.firstPassMs = steadyNowMs() - t0;
        if (onPass && !onPass(done, pass)) {
            // Being stopped after the very last pass does not count as early.
            s.stoppedEarly = done < totalSpp;
            break;
        }
    }
    s.sppDone = done;
    s.wallMs = steadyNowMs() - t0;
    s.msPerSpp = s.gpuMsTotal / std::max<uint32_t>(1, done);
    const double mpix = double(push.regionW) * double(push.regionH) / 1e6;
    s.msPerSppPerMpix = mpix > 0 ? s.msPerSpp / mpix : 0.0;
}

// Traces at most one pass and returns its sample count, which the caller adds to sampleBase for
// the next call. It does not wait for a running compile; the pass uses the current variant. The
// cost measured here sizes the next pass through msPerSpp_ and timedSpp_.
uint32_t PathTracer::runTimedPass(const PtRenderParams& params, uint32_t sampleBase, uint32_t sppLeft, double& gpuMs) {
    gpuMs = 0;
    if (sppLeft == 0) return 0;
    if (!dev_) throwError("runTimedPass: no scene loaded");
    VkContext& d = *dev_;
    checkRenderSize(d, params.width, params.height);
    // A pipeline that lacks a needed feature is replaced by adoptCoveringPipeline, which the
    // caller sees (its image changes).
    if (pipelineCoversScene()) ensurePipeline(false);
    const uint32_t maxDepth = clampMaxDepth(params.maxDepth);
    ensureAccumulation(uint64_t(params.width) * params.height);
    const RenderRegion region = resolveRegion(params);

    // The measured cost belongs to one region size, pipeline and depth.
    const uint64_t key =
        (uint64_t(region.w) << 40) ^ (uint64_t(region.h) << 16) ^ (uint64_t(currentFeatures_) << 12) ^ maxDepth;
    if (key != costKey_) {
        costKey_ = key;
        msPerSpp_ = kCostUnknown;
        timedSpp_ = 0;
    }
    const uint32_t spp = timedPassSpp(timedPassBudget(params.passBudgetMs), msPerSpp_, steadyNowMs() - lastSubmitMs_,
                                      timedSpp_, sppLeft);

    PtPush push;
    makePushConstants(*this, push, params.width, params.height, kModeRender, maxDepth, clampRrDepth(params.rrDepth),
                      params.seed, params.indirectClamp, params.lodMode, params.domeSampling);
    push.spp = spp;
    push.sampleBase = sampleBase;
    push.regionX = region.x;
    push.regionY = region.y;
    push.regionW = region.w;
    push.regionH = region.h;
    push.halfOn = params.noiseThreshold > 0 || params.noiseLog ? 1 : 0;

    VkCommandBuffer cmd = d.beginOneShot();
    memoryBarrier(d, cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_ACCESS_MEMORY_WRITE_BIT,
                  VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT);
    d.beginTimestamp(cmd, 0);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, currentPipeline_);
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, layout_, 0, 1, &set_, 0, nullptr);
    vkCmdPushConstants(cmd, layout_, kPushStages, 0, sizeof(PtPush), &push);
    d.vkCmdTraceRaysKHR(cmd, &regions_[0], &regions_[1], &regions_[2], &regions_[3], region.w, region.h, 1);
    d.endTimestamp(cmd, 0);
    d.submitAndWait(cmd);
    lastSubmitMs_ = steadyNowMs();
    gpuMs = readTimestampMs(d, 0);
    checkPassBackstop(gpuMs);
    // The floor keeps the cost above zero even when the timer reads no elapsed time.
    msPerSpp_ = std::max(1e-6, gpuMs / spp);
    timedSpp_ = spp;
    return spp;
}

void PathTracer::readAccumInto(ImageF& image, uint32_t width, uint32_t height) {
    std::vector<float> pixels(size_t(width) * height * 4);
    readAccumInto(pixels.data(), width, height);
    image.width = width;
    image.height = height;
    image.pixels = std::move(pixels);
}

// Copies the raw accumulation, four floats per pixel, through a host-visible buffer that is
// replaced only when too small. target must hold width * height * 4 floats; 1920x1080 needs 16 *
// 2073600 = 33177600 bytes.
void PathTracer::readAccumInto(float* target, uint32_t width, uint32_t height) {
    const uint64_t pixels = uint64_t(width) * height;
    if (!dev_ || accum_.buffer == VK_NULL_HANDLE || accumPixels_ < pixels)
        throwError("readAccumInto: no accumulation of that size");
    VkContext& d = *dev_;
    const uint64_t bytes = 16 * pixels;
    if (readback_.buffer == VK_NULL_HANDLE || readback_.size < bytes) {
        d.destroyBuffer(readback_);
        readback_ = d.createBuffer(bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                   VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT |
                                       VK_MEMORY_PROPERTY_HOST_CACHED_BIT);
    }
    VkCommandBuffer cmd = d.beginOneShot();
    memoryBarrier(d, cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_ACCESS_MEMORY_WRITE_BIT,
                  VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT);
    const VkBufferCopy copy{0, 0, bytes};
    vkCmdCopyBuffer(cmd, accum_.buffer, readback_.buffer, 1, &copy);
    // Waiting for the submit does not by itself make the copied bytes visible to the CPU; this
    // barrier does, and coherent memory spares an explicit invalidate.
    memoryBarrier(d, cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_HOST_BIT,
                  VK_ACCESS_HOST_READ_BIT);
    d.submitAndWait(cmd);
    std::memcpy(target, readback_.mapped, bytes);
}

// Settles the pipeline first, runs the passes with an optional stop check, then reads the
// accumulation back and finishes it on the CPU. stats is written only at the end, so a throw
// leaves the caller's copy as it was.
ImageF PathTracer::render(const PtRenderParams& params, PtRenderStats* stats, bool logPasses) {
    if (params.spp == 0) throwError("render: zero spp");
    if (!dev_) throwError("render: no scene loaded");
    checkRenderSize(*dev_, params.width, params.height);
    if (!pipelineCoversScene()) waitGeneralPipeline(nullptr, true);
    ensurePipeline(true);

    const uint32_t maxDepth = clampMaxDepth(params.maxDepth);
    const uint32_t rrDepth = clampRrDepth(params.rrDepth);
    ensureAccumulation(uint64_t(params.width) * params.height);

    PtPush push;
    makePushConstants(*this, push, params.width, params.height, kModeRender, maxDepth, rrDepth, params.seed,
                      params.indirectClamp, params.lodMode, params.domeSampling);
    const RenderRegion region = resolveRegion(params);
    push.regionX = region.x;
    push.regionY = region.y;
    push.regionW = region.w;
    push.regionH = region.h;
    push.halfOn = params.noiseThreshold > 0 || params.noiseLog ? 1 : 0;

    PtRenderStats s;
    s.noiseMetric = -1.0;
    const double start = steadyNowMs();

    AdaptiveStopCheck stopCheck(params, start, [this, &params] { return estimateNoise(params); });
    std::function<bool(uint32_t, uint32_t)> onPass;
    // onPass stays empty when the parameters need no stop check, and runPasses then skips the call
    // and its cost.
    if (AdaptiveStopCheck::needed(params))
        onPass = [&stopCheck](uint32_t done, uint32_t passes) { return stopCheck(done, passes); };
    runPasses(*this, push, params.spp, kCostUnknown, &s, logPasses, onPass, AdaptiveStopCheck::checkpoints(params));

    uint32_t reason = stopCheck.reason();
    if (reason == kStopNone && s.sppDone >= params.spp) reason = kStopSamples;
    s.stopReason = reason;
    // Replaces the value from runPasses, which would also be true for a noise stop before the last
    // sample; here only a user stop counts.
    s.stoppedEarly = reason == kStopUser;
    s.noiseEstimates = stopCheck.estimates();
    s.noiseMetric = stopCheck.lastMetric();
    s.noiseGpuMs = stopCheck.estimateGpuMs();
    // A noise stop has already measured this very image. Otherwise the metric may be missing or
    // belong to an earlier pass, so it is measured again, provided there are at least two samples.
    if (reason != kStopNoise && params.noiseThreshold > 0 && s.sppDone >= 2) {
        // The metric of the finished image.
        const NoiseEstimate last = estimateNoise(params);
        s.noiseMetric = last.metric;
        s.noiseGpuMs += last.gpuMs;
    }

    ImageF image;
    readAccumInto(image, params.width, params.height);
    s.droppedSamples =
        finishAccumulatedImage(image.pixels.data(), size_t(params.width) * params.height, s.sppDone, region.wholeFrame);
    if (s.droppedSamples > 0)
        log("warning: %llu non-finite path samples dropped", (unsigned long long)s.droppedSamples);
    if (stats) *stats = s;
    return image;
}

}  // namespace quorin
