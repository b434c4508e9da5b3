// m0-render: frames of the test renderer's built-in scene under the GPU time budget, with
// GPU timestamps, the NVML utilisation sampled during the run, and the image written.
#include <algorithm>
#include <chrono>
#include <optional>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/gpu_setup.h"
#include "cli/instance_guard.h"
#include "cli/m0_options.h"
#include "cli/nvml_sampler.h"
#include "cli/output_paths.h"
#include "cli/settings.h"
#include "cli/test_passes.h"
#include "common/elapsed.h"
#include "common/log.h"
#include "render/gpu/vk_context.h"
#include "render/image/metrics.h"
#include "render/rt/rt_pass_plan.h"
#include "render/rt/rt_scene.h"

namespace quorin {

namespace {

const RtCamera kM0Camera{{0.0f, 1.6f, 5.5f}, {0.0f, 0.75f, 0.0f}, 40.0f};

// Device-local output buffers of the test renderer, released on every path out.
struct M0Outputs {
    // Held by reference, so the context must be declared before this object in the same scope and
    // is then destroyed after it.
    VkContext& context;
    GpuBuffer colour{}, albedo{}, normal{}, depth{};
    // Also runs when a createBuffer call throws halfway, in which case the buffers not yet created
    // are still in their {} state.
    ~M0Outputs() {
        for (GpuBuffer* b : {&colour, &albedo, &normal, &depth}) context.destroyBuffer(*b);
    }
};

}  // namespace

// Locals are destroyed in reverse order, and the declarations here rely on it: sampler, output
// buffers, scene, device context, NVML session and last the instance. Moving a declaration changes
// that order.
int cmdM0Render(const Args& args) {
    args.requireNoPositionals();
    const std::string folder = outputDir(args, m0OutputDir);
    GpuSetup setup = selectGpuFromArgs(args, {});
    InstanceGuard instanceGuard{setup.instance};
    std::optional<NvmlSession> nvml;  // closed after the device, before the instance

    // Read after the GPU is selected because it takes the index of the chosen GPU.
    const M0RenderOptions o = readM0RenderOptions(args, setup.gpu.index);
    const uint32_t mode = o.pathTrace ? kRtModePathTrace : kRtModeDebug;

    VkContext context;
    createDevice(context, setup.instance, setup.gpu, {});
    RtScene scene;
    scene.create(context);

    // Widened before multiplying, as 65536 x 65536 would wrap to 0 in 32 bits. At 1920x1080 this
    // is 2,073,600 pixels, so 33,177,600 bytes for each 16-byte buffer.
    const uint64_t pixels = uint64_t{o.width} * o.height;
    context.checkStorageBufferRange(pixels * 16, "m0-render output");  // before allocating anything
    M0Outputs out{context};
    const VkBufferUsageFlags usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    out.colour = context.createBuffer(pixels * 16, usage, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false);
    out.albedo = context.createBuffer(pixels * 16, usage, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false);
    out.normal = context.createBuffer(pixels * 16, usage, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false);
    // Depth takes 4 bytes per pixel, where the other three outputs take 16.
    out.depth = context.createBuffer(pixels * 4, usage, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false);
    scene.setOutputs({out.colour.buffer, 0, out.colour.size}, {out.albedo.buffer, 0, out.albedo.size},
                     {out.normal.buffer, 0, out.normal.size}, {out.depth.buffer, 0, out.depth.size});

    // Opened only now, but into the optional declared ahead of the context, which keeps its place
    // in the destruction order.
    nvml.emplace();
    NvmlSampler sampler;
    // A single frame is not sampled. The stop and the utilisation log below run either way.
    if (o.frames > 1 && nvml->ok) sampler.start(*nvml);

    // Used here only for the log line. The frames themselves go through renderPassesWithinBudget,
    // which gets the full spp and reports how many submissions it made.
    const RtPassPlan plan = planRtPasses(o.width, o.height, o.spp);
    log("TDR budget: %u spp at %ux%u -> %u submission(s) per frame of <= %u spp (%.3f ms/spp/Mpix, "
        "target %.0f ms)",
        o.spp, o.width, o.height, plan.submissions, plan.sppPerSubmission, kRtCostMsPerSppMpix, kRtPassTargetMs);
    const auto wallStart = std::chrono::steady_clock::now();

    uint32_t totalSubmissions = 0;
    double totalGpuMs = 0.0;
    double maxSubmissionMs = 0.0;
    for (uint32_t i = 0; i < o.frames; ++i) {
        // Each frame gets its own seed, counted from a fixed start, so a repeated run uses the
        // same seeds.
        const uint32_t seed = 1000 + i;
        // With 64 spp, frames 0, 1 and 2 start at samples 0, 64 and 128, so no sample index is
        // used twice. Debug frames all start at 0.
        const uint32_t sampleBase = o.pathTrace ? o.spp * i : 0;  // pt frames accumulate
        // Logs the first three frames and the last: of 10 frames, numbers 1, 2, 3 and 10. Single
        // passes are logged only in runs of up to three frames.
        const bool logFrame = i < 3 || i + 1 == o.frames;
        const bool logPasses = logFrame && o.frames <= 3;
        double frameGpuMs = 0.0;
        uint32_t frameSubmissions = 0;
        // Returns the longest submission of the frame, while the frame's GPU time and submission
        // count come back through the two variables reset above.
        const double frameMax = renderPassesWithinBudget(context, scene, kM0Camera, o.width, o.height, mode, o.spp,
                                                         seed, frameGpuMs, sampleBase, logPasses, frameSubmissions);
        if (logFrame) {
            log("frame %u/%u: trace %ux%u mode=%s spp=%u in %u submission(s), GPU %.3f ms (max per "
                "submission %.3f ms)",
                i + 1, o.frames, o.width, o.height, o.modeText.c_str(), o.spp, frameSubmissions, frameGpuMs, frameMax);
        }
        totalSubmissions += frameSubmissions;
        totalGpuMs += frameGpuMs;
        maxSubmissionMs = std::max(maxSubmissionMs, frameMax);
    }

    // Taken before the sampler is stopped, so the time needed to stop it is not counted.
    const double wallMs = msSince(wallStart);
    sampler.stop();

    // The mean is per submission, not per frame: 2 frames of 3 submissions and 60 ms in total give
    // 10 ms. The test avoids dividing by zero when nothing was submitted.
    log("GPU timestamps on %s: %u submission(s), mean %.3f ms, max %.3f ms (wall %.1f ms)", setup.gpu.name.c_str(),
        totalSubmissions, totalSubmissions ? totalGpuMs / totalSubmissions : 0.0, maxSubmissionMs, wallMs);
    logNvmlUtilization(*nvml, sampler.samples());

    // Only the colour buffer is read back, after the last frame. Albedo, normal and depth are
    // rendered but not saved.
    const ImageF image = readBufferToImage(context, out.colour, 0, o.width, o.height, false);
    const ImageStats stats = imageStats(image);
    log("image: mean luminance %.4f, non-zero %zu/%zu, non-finite %zu", stats.meanLum,
        static_cast<size_t>(stats.nonBlack), static_cast<size_t>(stats.pixels), static_cast<size_t>(stats.nonFinite));
    writePngAndPfm(folder, o.name, image, o.pathTrace);
    return 0;
}

}  // namespace quorin
