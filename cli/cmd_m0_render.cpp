// m0-render: frames of the test renderer's built-in scene under the GPU time budget, with
// GPU timestamps, the NVML utilisation sampled during the run, and the image written.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/gpu_setup.h"
#include "cli/instance_guard.h"
#include "cli/m0_options.h"
#include "cli/output_paths.h"
#include "cli/settings.h"
#include "cli/test_passes.h"
#include "common/log.h"
#include "platform/nvml/nvml_session.h"
#include "render/gpu/vk_context.h"
#include "render/image/metrics.h"
#include "render/rt/rt_pass_plan.h"
#include "render/rt/rt_scene.h"

namespace quorin {

const RtCamera kM0Camera{{0.0f, 1.6f, 5.5f}, {0.0f, 0.75f, 0.0f}, 40.0f};

// Polls the utilisation of every NVML device about every 20 ms until the run flag drops.
void nvmlSamplerLoop(const std::atomic<bool>& run, NvmlSession& nvml,
                     std::vector<std::vector<int>>& samples) {
    using Clock = std::chrono::steady_clock;
    while (run.load()) {
        for (size_t k = 0; k < nvml.devices.size(); ++k) {
            samples[k].push_back(nvml.gpuUtilization(static_cast<uint32_t>(nvml.devices[k].index)));
        }
        const Clock::time_point wake = Clock::now() + std::chrono::milliseconds(20);
        for (Clock::time_point now = Clock::now(); now < wake; now = Clock::now()) {
            std::this_thread::sleep_for(
                std::chrono::ceil<std::chrono::milliseconds>(wake - now));
        }
    }
}

namespace {

// Device-local output buffers of the test renderer, released on every path out.
struct M0Outputs {
    VkContext& context;
    GpuBuffer colour{}, albedo{}, normal{}, depth{};
    ~M0Outputs() {
        for (GpuBuffer* b : {&colour, &albedo, &normal, &depth}) context.destroyBuffer(*b);
    }
};

// Joins the sampler thread on every path out.
struct NvmlSampler {
    std::atomic<bool> run{false};
    std::thread thread;
    void stop() {
        run.store(false);
        if (thread.joinable()) thread.join();
    }
    ~NvmlSampler() { stop(); }
};

}  // namespace

int cmdM0Render(const Args& args) {
    args.requireNoPositionals();
    const std::string folder = outputDir(args, m0OutputDir);
    GpuSetup setup = selectGpuFromArgs(args, {});
    InstanceGuard instanceGuard{setup.instance};

    const M0RenderOptions o = readM0RenderOptions(args, setup.gpu.index);
    const uint32_t mode = o.pathTrace ? kRtModePathTrace : kRtModeDebug;

    VkContext context;
    createDevice(context, setup.instance, setup.gpu, {});
    RtScene scene;
    scene.create(context);

    const uint64_t pixels = uint64_t{o.width} * o.height;
    M0Outputs out{context};
    const VkBufferUsageFlags usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    out.colour = context.createBuffer(pixels * 16, usage, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false);
    out.albedo = context.createBuffer(pixels * 16, usage, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false);
    out.normal = context.createBuffer(pixels * 16, usage, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false);
    out.depth = context.createBuffer(pixels * 4, usage, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false);
    scene.setOutputs({out.colour.buffer, 0, out.colour.size}, {out.albedo.buffer, 0, out.albedo.size},
                     {out.normal.buffer, 0, out.normal.size}, {out.depth.buffer, 0, out.depth.size});

    NvmlSession nvml;
    std::vector<std::vector<int>> samples;
    NvmlSampler sampler;
    if (o.frames > 1 && nvml.ok) {
        samples.resize(nvml.devices.size());
        sampler.run.store(true);
        sampler.thread = std::thread(nvmlSamplerLoop, std::cref(sampler.run), std::ref(nvml),
                                     std::ref(samples));
    }

    const RtPassPlan plan = planRtPasses(o.width, o.height, o.spp);
    log("TDR budget: %u spp at %ux%u -> %u submission(s) per frame of <= %u spp (%.3f ms/spp/Mpix, "
        "target %.0f ms)",
        o.spp, o.width, o.height, plan.submissions, plan.sppPerSubmission, kRtCostMsPerSppMpix,
        kRtPassTargetMs);
    const auto wallStart = std::chrono::steady_clock::now();

    uint32_t totalSubmissions = 0;
    double totalGpuMs = 0.0;
    double maxSubmissionMs = 0.0;
    for (uint32_t i = 0; i < o.frames; ++i) {
        const uint32_t seed = 1000 + i;
        const uint32_t sampleBase = o.pathTrace ? o.spp * i : 0;  // pt frames accumulate
        const bool logFrame = i < 3 || i + 1 == o.frames;
        const bool logPasses = logFrame && o.frames <= 3;
        double frameGpuMs = 0.0;
        uint32_t frameSubmissions = 0;
        const double frameMax =
            renderPassesWithinBudget(context, scene, kM0Camera, o.width, o.height, mode, o.spp, seed,
                                     frameGpuMs, sampleBase, logPasses, frameSubmissions);
        if (logFrame) {
            log("frame %u/%u: trace %ux%u mode=%s spp=%u in %u submission(s), GPU %.3f ms (max per "
                "submission %.3f ms)",
                i + 1, o.frames, o.width, o.height, o.modeText.c_str(), o.spp, frameSubmissions,
                frameGpuMs, frameMax);
        }
        totalSubmissions += frameSubmissions;
        totalGpuMs += frameGpuMs;
        maxSubmissionMs = std::max(maxSubmissionMs, frameMax);
    }

    const double wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart).count();
    sampler.stop();

    log("GPU timestamps on %s: %u submission(s), mean %.3f ms, max %.3f ms (wall %.1f ms)",
        setup.gpu.name.c_str(), totalSubmissions,
        totalSubmissions ? totalGpuMs / totalSubmissions : 0.0, maxSubmissionMs, wallMs);
    for (size_t k = 0; k < samples.size(); ++k) {
        if (samples[k].empty()) continue;
        int maxSample = samples[k].front();
        double sum = 0.0;
        for (int s : samples[k]) {
            maxSample = std::max(maxSample, s);
            sum += s;
        }
        const NvmlDevice& dev = nvml.devices[k];
        log("NVML utilization during the run: NVML %u %s %s: max %d%% mean %.0f%% (%zu samples)",
            static_cast<unsigned>(dev.index), dev.uuid.c_str(), dev.name.c_str(), maxSample,
            sum / samples[k].size(), samples[k].size());
    }

    const ImageF image = readBufferToImage(context, out.colour, 0, o.width, o.height, false);
    const ImageStats stats = imageStats(image);
    log("image: mean luminance %.4f, non-zero %zu/%zu, non-finite %zu", stats.meanLum,
        static_cast<size_t>(stats.nonBlack), static_cast<size_t>(stats.pixels),
        static_cast<size_t>(stats.nonFinite));
    writePngAndPfm(folder, o.name, image, o.pathTrace);
    return 0;
}

}  // namespace quorin
