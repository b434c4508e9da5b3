// The path tracer's jobs besides rendering: the noise estimate of an accumulation, the GGX
// energy tables computed on the GPU, and the BSDF test table.
#include <algorithm>
#include <cmath>

#include "common/error.h"
#include "common/log.h"
#include "common/test_fault.h"
#include "render/pt/ggx_lut.h"
#include "render/pt/ggx_lut_gpu.h"
#include "render/pt/noise_estimate.h"
#include "render/pt/pass_plan.h"
#include "render/pt/path_tracer.h"

namespace quorin {

namespace {

constexpr VkShaderStageFlags kPushStages = VK_SHADER_STAGE_RAYGEN_BIT_KHR | VK_SHADER_STAGE_ANY_HIT_BIT_KHR |
                                           VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR | VK_SHADER_STAGE_MISS_BIT_KHR;

}  // namespace

// Runs one trace in noise mode over blocks instead of pixels, then condenses the block values on
// the CPU. With no device, or an accumulation smaller than the frame, it returns a metric of -1
// and traces nothing. It binds the current pipeline without preparing one, so a variant must
// already be selected.
NoiseEstimate PathTracer::estimateNoise(const PtRenderParams& params) {
    NoiseEstimate e;
    e.metric = -1.0;
    e.key = 1.0;
    if (!dev_ || accum_.buffer == VK_NULL_HANDLE || accumPixels_ < uint64_t(params.width) * params.height) return e;
    VkContext& d = *dev_;

    const RenderRegion region = resolveRegion(params);
    const uint32_t blocksX = noiseBlocks(region.w), blocksY = noiseBlocks(region.h);
    ensureNoiseBuffer(uint64_t(blocksX) * blocksY);

    PtPush push;
    makePushConstants(*this, push, params.width, params.height, kModeNoise, 1, 1, 0, 0.0f, 0, 0);
    push.regionX = region.x;
    push.regionY = region.y;
    push.regionW = region.w;
    push.regionH = region.h;
    // A zero or negative scale falls back to 1.
    push.noiseScale = params.noiseScale > 0 ? params.noiseScale : 1.0f;

    VkCommandBuffer cmd = d.beginOneShot();
    // The last pass's accumulation is what the estimate reads.
    memoryBarrier(d, cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_ACCESS_MEMORY_WRITE_BIT,
                  VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR, VK_ACCESS_SHADER_READ_BIT);
    d.beginTimestamp(cmd, 0);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, currentPipeline_);
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, layout_, 0, 1, &set_, 0, nullptr);
    vkCmdPushConstants(cmd, layout_, kPushStages, 0, sizeof(PtPush), &push);
    d.vkCmdTraceRaysKHR(cmd, &regions_[0], &regions_[1], &regions_[2], &regions_[3], blocksX, blocksY, 1);
    d.endTimestamp(cmd, 0);
    memoryBarrier(d, cmd, VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR, VK_ACCESS_SHADER_WRITE_BIT,
                  VK_PIPELINE_STAGE_HOST_BIT, VK_ACCESS_HOST_READ_BIT);
    d.submitAndWait(cmd);
    lastSubmitMs_ = steadyNowMs();
    const double gpuMs = readTimestampMs(d, 0);

    e = summarizeNoiseBlocks(static_cast<const float*>(noise_.mapped), blocksX, blocksY);
    // The summary has replaced the whole struct, so the time must be stored after it.
    e.gpuMs = gpuMs;
    return e;
}

// Computes one table as a small image, one pixel per cell, through the same runPasses loop as
// rendering. Only the first channel is kept, copied to out from firstIndex on. The tracer's
// accumulation serves as scratch, so an image in progress there is lost.
void runLutTable(LutBuildContext& context, uint32_t table, uint32_t rows, uint32_t firstIndex) {
    PathTracer& pt = context.tracer;
    const GgxLutTable& t = kGgxLutTables[table];
    pt.ensureAccumulation(uint64_t(kLutCells) * rows);
    PtPush push;
    makePushConstants(pt, push, kLutCells, rows, t.mode, 1, 1, t.seed, 0.0f, 0, 0);
    PtRenderStats stats;
    runPasses(pt, push, kGgxLutSamplesPerCell, rows * 0.0016, &stats, false, nullptr, nullptr);
    context.gpuMs += stats.gpuMsTotal;

    ImageF image;
    pt.readAccumInto(image, kLutCells, rows);
    for (size_t i = 0; i < size_t(kLutCells) * rows; ++i) context.out[firstIndex + i] = image.pixels[4 * i];
}

// Table 0 is computed against a zeroed buffer and then uploaded for the later ones. The results of
// tables 1 to 3 go only into out, so lut_ ends up without them and restoring it is left to the
// caller.
void computeLutsOnGpu(PathTracer& pt, std::vector<float>& out, double* gpuMs) {
    out.assign(kGgxLutFloats, 0.0f);
    double ms = 0.0;
    LutBuildContext context{pt, ms, out};
    pt.uploadToBuffer(pt.lut_, out.data(), out.size() * sizeof(float));
    runLutTable(context, 0, kGgxLutTables[0].rows, kGgxLutTables[0].firstIndex);
    // Table 1 reads table 0; tables 2 and 3 are computed with the same gLut.
    pt.uploadToBuffer(pt.lut_, out.data(), out.size() * sizeof(float));
    // The fault strikes once lut_ has been overwritten, so the caller's restore path is exercised
    // too.
    if (consumeTestFault("lut_build")) throwError("computeLutsOnGpu: test fault lut_build after table 0");
    for (uint32_t table = 1; table < 4; ++table)
        runLutTable(context, table, kGgxLutTables[table].rows, kGgxLutTables[table].firstIndex);
    if (gpuMs) *gpuMs = ms;
}

// Returns the computed tables without installing them. A variant that cannot be built throws
// before lut_ is touched.
std::vector<float> PathTracer::buildLutsOnGpu() {
    if (!dev_) throwError("buildLutsOnGpu: no scene loaded");
    ensurePipeline(true);

    const std::vector<float>& builtin = builtinGgxLut();
    std::vector<float> computed;
    double gpuMs = 0.0;
    try {
        computeLutsOnGpu(*this, computed, &gpuMs);
    } catch (...) {
        // The renderer keeps using the built-in tables whatever happened to the build.
        try {
            // A failure here is swallowed so that the throw below passes on the original error and
            // not this second one.
            uploadToBuffer(lut_, builtin.data(), builtin.size() * sizeof(float));
        } catch (...) {}
        throw;
    }
    uploadToBuffer(lut_, builtin.data(), builtin.size() * sizeof(float));
    log("GGX energy LUTs built on the GPU: %u floats, %u samples per cell, GPU %.2f ms; E_ss(mu = 1, r = 0.5 / 1) = "
        "%.4f / %.4f",
        unsigned(kGgxLutFloats), kGgxLutSamplesPerCell, gpuMs, double(computed[543]), double(computed[1023]));
    return computed;
}

// Runs one test mode through runPasses and returns the raw accumulation, without the finishing
// step that render applies. The arguments are checked before the accumulation is touched.
ImageF PathTracer::bsdfTest(uint32_t mode, uint32_t width, uint32_t height, uint32_t spp, PtRenderStats* stats) {
    if (mode < kModeBsdfTestFirst || mode > kModeBsdfTestLast) throwError("bsdfTest: mode must be 1..8");
    if (!dev_) throwError("bsdfTest: no scene loaded");
    // Without a pass the table would be whatever the accumulation held before.
    if (spp == 0) throwError("bsdfTest: zero samples per cell");
    checkRenderSize(*dev_, width, height);
    ensureAccumulation(uint64_t(width) * height);

    PtPush push;
    // Each mode gets its own fixed seed, 12348 for mode 3, so a repeated call uses the same one.
    makePushConstants(*this, push, width, height, mode, 1, 1, mode + 12345, 0.0f, 0, 0);
    // The starting estimate grows with the cell count: 256x256 gives 65536 * 2e-5, about 1.3 ms
    // per sample.
    runPasses(*this, push, spp, double(width) * height * 2e-5, stats, false, nullptr, nullptr);

    ImageF image;
    readAccumInto(image, width, height);
    return image;
}

}  // namespace quorin
