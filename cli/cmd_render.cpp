// render: one scene file through the production path tracer into .pfm + .png (and .exr).

#include <cerrno>
#include <chrono>
#include <filesystem>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/output_paths.h"
#include "cli/path_tracer_session.h"
#include "cli/render_options.h"
#include "cli/settings.h"
#include "common/elapsed.h"
#include "common/error.h"
#include "common/files.h"
#include "common/log.h"
#include "common/output_file.h"
#include "common/scene/qsn_reader.h"
#include "render/gpu/memory_budget.h"
#include "render/image/image_writers.h"
#include "render/image/metrics.h"
#include "render/pt/path_tracer.h"
#include "render/pt/texture_decode.h"

namespace quorin {

namespace {

// A factor rather than a size: bytes times this give MiB, so 52428800 bytes are logged as 50.0.
constexpr double kMiB = 1.0 / 1048576.0;

// Every value but kLodMip0 gets the control text, so the caller must leave this out for kLodCones,
// as cmdRender does.
const char* lodModeText(uint32_t mode) { return mode == kLodMip0 ? "mip 0 only" : "one level blurrier (control)"; }

// Any mode not tested here is reported as cosine, so a further mode needs its own branch.
const char* domeModeText(uint32_t mode) {
    if (mode == kDomeSamplingImportance) return "importance (alias table)";
    if (mode == kDomeSamplingUniform) return "uniform sphere (test)";
    return "cosine (test)";
}

}  // namespace

// Loads the scene, settles the parameters and creates the output folder before the GPU session
// opens, so a bad path or folder fails before any GPU work. Then it uploads, renders, measures and
// writes, in that order. Failures leave as exceptions, which runQuorinCli turns into exit code 1;
// the return value itself is 0 or 2.
int cmdRender(const Args& args) {
    if (args.positionals.size() != 1)
        throwError(
            "usage: quorincli render <scene.qsn> [--spp N] [--out <file>] [--gpu ...] [--max-depth D] "
            "[--res WxH] ...");
    const std::string scenePath = args.positionals[0];
    // Passed to both the texture decoding and the GPU load. It is empty when the scene path has no
    // directory part, as with "scene.qsn".
    const std::string sceneFolder = std::filesystem::u8path(scenePath).parent_path().string();

    auto t0 = std::chrono::steady_clock::now();
    SceneFileInfo info;
    Scene scene = loadSceneFile(scenePath, &info);
    log("scene %s: qsn v%u.%u, %u chunks (%u skipped), %.1f MiB, read + validate %.1f ms", scenePath.c_str(),
        info.major, info.minor, info.chunkCount, info.skippedCount, double(info.byteSize) * kMiB, msSince(t0));
    log("  %zu meshes, %zu instances, %zu materials, %zu textures, %zu lights; %zu unique triangles, %zu instanced "
        "triangles",
        scene.meshes.size(), scene.instances.size(), scene.materials.size(), scene.textures.size(), scene.lights.size(),
        size_t(scene.triangleCount()), size_t(scene.instancedTriangleCount()));
    if (!scene.textures.empty()) {
        t0 = std::chrono::steady_clock::now();
        // Textures that fail to load are only counted and logged; the render goes on without
        // stopping for them.
        const uint64_t missing = decodeSceneTextures(scene, sceneFolder);
        log("  textures decoded in %.1f ms (%zu not loaded)", msSince(t0), size_t(missing));
    }

    // Needs the loaded scene, because its settings go in together with the command line.
    PtRenderParams params = renderParamsFromArgs(args, scene.settings);
    const std::optional<float> diskRadius = diskStatsRadius(args);

    // The base carries no extension of its own: .pfm, .png and .exr are appended to it below, so
    // "out/a" becomes "out/a.pfm" and so on.
    std::string base = renderOutputBase(args, scenePath, m1OutputDir);
    base = checkOutputPath(base, "--out");
    const std::string folder = std::filesystem::u8path(base).parent_path().string();
    if (!createDirectories(folder)) throwError("cannot create output directory " + folder);

    PathTracerSession session;
    VkContext& ctx = session.open(args);
    checkRenderSize(ctx, params.width, params.height);
    // The baseline for the growth logged after loading. It has to be read once the device exists
    // and before pt.load allocates anything, or the difference would cover something else.
    const uint64_t usage0 = deviceLocalUsageBytes(ctx);

    PathTracer& pt = *session.pt;
    t0 = std::chrono::steady_clock::now();
    pt.load(ctx, scene, false, sceneFolder);
    const double setupMs = msSince(t0);
    const PtLoadStats& ls = pt.loadStats();
    log("scene on GPU: %u BLAS (one per unique mesh + light quad) in %u submission(s), BLAS GPU %.2f ms (max "
        "submission %.2f ms), TLAS GPU %.3f ms; upload %.1f ms, accel stage wall %.1f ms, total setup %.1f ms",
        ls.blasCount, ls.blasSubmissions, ls.blasGpuMs, ls.maxSubmissionMs, ls.tlasGpuMs, ls.uploadMs, ls.accelWallMs,
        setupMs);
    const uint64_t usage1 = deviceLocalUsageBytes(ctx);
    // Both readings become double before the subtraction, because uint64_t would wrap if usage had
    // dropped: 300 MiB followed by 280 MiB gives -20, not a huge number.
    log("GPU memory: geometry %.1f MiB, BLAS %.1f MiB, TLAS %.2f MiB, tables %.2f MiB, textures %.1f MiB, peak BLAS "
        "scratch %.1f MiB (freed); process device-local usage %.1f MiB (+%.1f MiB since device creation: scene, "
        "pipeline, driver)",
        double(ls.geometryBytes) * kMiB, double(ls.blasBytes) * kMiB, double(ls.tlasBytes) * kMiB,
        double(ls.tablesBytes) * kMiB, double(ls.textureBytes) * kMiB, double(ls.peakScratchBytes) * kMiB,
        double(usage1) * kMiB, (double(usage1) - double(usage0)) * kMiB);
    if (ls.cutoutInstances != 0)
        log("cutout opacity: %zu instance(s) run the any-hit shader", size_t(ls.cutoutInstances));

    log("render %ux%u, %u spp, max depth %u, RR from depth %u, seed %u, indirect clamp %s", params.width, params.height,
        params.spp, params.maxDepth, params.rrDepth, params.seed, clampText(params.indirectClamp).c_str());
    if (params.lodMode != kLodCones) log("texture LOD mode: %s", lodModeText(params.lodMode));
    if (pt.domeSampling()) log("dome NEE: %s", domeModeText(params.domeSampling));

    PtRenderStats stats;
    // Preset to a value no measurement would give, so if the render leaves the field alone the
    // noise-stop line shows -1 instead of a believable zero.
    stats.noiseMetric = -1;
    const ImageF image = pt.render(params, &stats, args.has("log-passes"));
    // The budget and backstop figures are literals handed to this log line alone; editing them
    // changes the text, not how the render is submitted.
    log("GPU timestamps on %s: %u submission(s), total %.1f ms, max per submission %.2f ms (budget %.0f, backstop "
        "%.0f); %.3f ms/spp, %.4f ms/spp/Mpix; wall %.1f ms",
        ctx.gpu.name.c_str(), stats.passes, stats.gpuMsTotal, stats.gpuMsMax, 50.0, 150.0, stats.msPerSpp,
        stats.msPerSppPerMpix, stats.wallMs);
    log("process device-local usage after render: %.1f MiB", double(deviceLocalUsageBytes(ctx)) * kMiB);
    // Either limit is enough for this line, so a run with just a time limit logs it too.
    if (params.noiseThreshold > 0 || params.timeLimitMs > 0)
        log("M5B noise-stop spp %u time_ms %.1f gpu_ms %.1f noise %.5f reason %s checks %u noise_gpu_ms %.3f",
            stats.sppDone, stats.wallMs, stats.gpuMsTotal, stats.noiseMetric, stopReasonName(stats.stopReason),
            stats.noiseEstimates, stats.noiseGpuMs);

    const ImageStats is = imageStats(image);
    log("image: mean luminance %.6f, min %.6f, max %.6f, non-zero %zu/%zu, non-finite %zu", is.meanLum, is.minLum,
        is.maxLum, size_t(is.nonBlack), size_t(is.pixels), size_t(is.nonFinite));
    if (diskRadius) logDiskStats(image, *diskRadius);

    // The || stops at the first failure: when the PFM cannot be written the PNG is not tried, so a
    // second writer cannot overwrite errno before the message is built.
    if (!writePfm(base + ".pfm", image) || !writePng(base + ".png", image, 1.0f))
        throwError("cannot write " + base + ".pfm / .png: " + systemErrorText(errno));
    log("wrote %s.pfm + .png", base.c_str());
    if (args.has("exr")) {
        const ColourContext* colour = pt.colour();
        // Stands in when the path tracer has no colour context. Both arms of the conditional below
        // are const objects, so cc refers to one of them without a copy, and fallback must stay
        // alive as long as cc is used.
        const ColourContext fallback;
        const ColourContext& cc = colour ? *colour : fallback;
        if (!writeExr(base + ".exr", image, &cc.chromaticities, cc.renderingName))
            throwError("cannot write " + base + ".exr: " + systemErrorText(errno));
        const Chromaticities& c = cc.chromaticities;
        log("wrote %s.exr (rendering space '%s', chromaticities R %.4f %.4f G %.4f %.4f B %.4f %.4f W %.4f %.4f)",
            base.c_str(), cc.renderingName.c_str(), c.redX, c.redY, c.greenX, c.greenY, c.blueX, c.blueY, c.whiteX,
            c.whiteY);
    }
    // One non-finite pixel is enough for exit code 2. The files are already written by then, so
    // the bad image can still be inspected.
    return is.nonFinite > 0 ? 2 : 0;
}

}  // namespace quorin
