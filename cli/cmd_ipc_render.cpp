// ipc-render: one scene file rendered through the render server instead of the in-process
// engine, --repeat times on one connection: cold and warm starts, scene reuse by fingerprint,
// progressive frames, cancellation, a killed or idle server and the one-shot test faults.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/output_paths.h"
#include "cli/settings.h"
#include "common/elapsed.h"
#include "common/error.h"
#include "common/log.h"
#include "common/scene/qsn_reader.h"
#include "common/scene/qsn_writer.h"
#include "common/utf8.h"
#include "ipc/client_texts.h"
#include "ipc/scene_fingerprint.h"
#include "ipc/server_connection.h"
#include "platform/process.h"
#include "render/image/image_writers.h"

namespace quorin {

namespace {

using Clock = std::chrono::steady_clock;
using ipc::RenderResult;

// Handed to the hooks as pollMs, so it sets how finely the abort and kill delays are resolved: a
// delay that falls between two polls takes effect at the later one.
constexpr uint32_t kCancelPollMs = 50;
constexpr uint32_t kShutdownWaitMs = 3000;
constexpr unsigned kKilledServerExitCode = 99;

// There is no default case, so each listed status has its own text. Failures are in capitals to
// stand out in the log.
const char* statusText(RenderResult::Status status) {
    switch (status) {
    case RenderResult::Status::Complete: return "complete";
    case RenderResult::Status::Stopped: return "stopped";
    case RenderResult::Status::Failed: return "FAILED";
    case RenderResult::Status::ServerLost: return "SERVER LOST";
    }
    // Reached only by a value outside the cases above, which is then reported as a failure.
    return "FAILED";
}

// Filled once by readOptions and shared by all renders of the command. The render loop works on a
// copy of config, because the fault must be cleared after render 1.
struct IpcRenderOptions {
    ipc::ServerConfig config;  // the log path is the caller's
    unsigned repeat = 2;
    unsigned progressiveMs = 500;
    float abortAfterMs = -1;  // render 1 only; -1: off
    float killAfterMs = -1;   // render 1 only; -1: off
    unsigned idleMs = 0;
};

// What one render keeps across its hooks.
struct RenderRun {
    unsigned index = 0;  // from 0
    // t0 is taken before the server is started and is the base for time to first pixel and the
    // total. hookStart is taken once the connection is up, so the abort and kill delays cover
    // scene load and rendering but not server start.
    Clock::time_point t0, hookStart;
    bool killed = false;
    // -1 means no frame has arrived yet, which is how the frame hook recognises the first one.
    double timeToFirstPixelMs = -1;
};

// The hooks hold references to all four arguments, so these must outlive every load or render call
// that gets the hooks. In the command, run lives for one loop iteration, just like the hooks,
// while finalImage is shared by all renders.
ipc::RenderHooks makeHooks(const IpcRenderOptions& options, ipc::ServerConnection& connection, RenderRun& run,
                           std::vector<float>& finalImage) {
    ipc::RenderHooks hooks;
    hooks.pollMs = kCancelPollMs;
    hooks.cancel = [&options, &connection, &run] {
        const double elapsed = msSince(run.hookStart);
        // The index test limits the kill to the first render, so later renders show how the
        // connection copes with a lost server. A delay of 0 fires at the first poll, and a
        // negative one never does.
        if (options.killAfterMs >= 0 && !run.killed && run.index == 0 && elapsed >= options.killAfterMs) {
            // Set before the process is terminated, because this hook is called repeatedly and
            // must kill only once.
            run.killed = true;
            terminateProcessById(connection.serverPid(), kKilledServerExitCode);
            log("test: killed the server pid %lu after %.0f ms", static_cast<unsigned long>(connection.serverPid()),
                elapsed);
        }
        // True asks for the render to stop. With --abort-after-ms 120 and polls at 50, 100 and 150
        // ms, the third is the first to return true. Later renders never abort.
        return options.abortAfterMs >= 0 && run.index == 0 && elapsed >= options.abortAfterMs;
    };
    hooks.log = [](const std::string& line, bool) {
        std::printf("  server: %s\n", line.c_str());
        std::fflush(stdout);
    };
    // Runs for progressive and final frames alike. The first of either kind fixes the time to
    // first pixel, but only a final one is kept, replacing that of an earlier render.
    hooks.frame = [&run, &finalImage](const std::vector<float>& rgba, unsigned, bool final) {
        if (run.timeToFirstPixelMs < 0) run.timeToFirstPixelMs = msSince(run.t0);
        if (final) finalImage = rgba;
    };
    return hooks;
}

IpcRenderOptions readOptions(const Args& args) {
    IpcRenderOptions o;
    o.config.serverPath = toWide(args.get("server", exeDir() + "/quorin_server"));
    o.config.device = args.get("gpu", "auto");
    o.config.startTimeoutMs = args.getUnsigned("start-timeout-ms", 60000);
    o.config.loadStallMs = args.getUnsigned("load-stall-ms", 30000);
    o.config.renderStallMs = args.getUnsigned("render-stall-ms", 15000);
    o.config.hangTimeoutMs = args.getUnsigned("hang-timeout-ms", 20000);
    o.config.fault = args.get("fault", "");
    // Checked here, before a server is started, so a mistyped fault ends the command instead of
    // running a render without it.
    if (!o.config.fault.empty() && !ipc::isTestFault(o.config.fault))
        throwError("unknown --fault '" + o.config.fault +
                   "' (device_lost, oom, garbage_reply, truncated_reply, pipe_close_load, client_garbage, "
                   "client_truncated, client_close_load)");
    // --repeat 0 becomes 1, so the render loop always runs at least once.
    o.repeat = std::max(args.getUnsigned("repeat", 2), 1u);
    o.progressiveMs = args.getUnsigned("progressive-ms", 500);
    // The delays are read only when given. Without the option the field keeps -1, which the hooks
    // treat as off, while an explicit 0 is a valid delay.
    if (args.has("abort-after-ms")) o.abortAfterMs = args.getFloat("abort-after-ms", -1);
    if (args.has("kill-after-ms")) o.killAfterMs = args.getFloat("kill-after-ms", -1);
    o.idleMs = args.getUnsigned("idle-ms", 0);
    return o;
}

void writeFinalImage(const std::string& base, const Scene& scene, const std::vector<float>& pixels) {
    ImageF image;
    image.width = scene.settings.width;
    image.height = scene.settings.height;
    image.pixels = pixels;
    // Alpha is every fourth float, at 3, 7, 11 and so on. It is set to opaque in the image's own
    // copy, so the caller's pixels stay as received.
    for (size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 1.0f;
    if (!writePfm(base + ".pfm", image) || !writePng(base + ".png", image, 1.0f))
        throwError("cannot write " + base + ".pfm / .png");
    log("wrote %s.pfm + .png", base.c_str());
}

}  // namespace

// Exit code 0 means no render failed, and a stopped render counts as no failure. 1 is for a server
// start or scene load that failed, 3 for a failed render or a server lost during it. A 3 never
// replaces a 1, but a later 1 replaces a 3.
int cmdIpcRender(const Args& args) {
    if (args.positionals.size() != 1)
        throwError(
            "usage: quorincli ipc-render <scene.qsn> [--server <exe>] [--gpu auto|<uuid>] [--out <file>] "
            "[--repeat N] [--spp N] [--progressive-ms MS] [--abort-after-ms MS] [--kill-after-ms MS] "
            "[--start-timeout-ms MS] [--load-stall-ms MS] [--render-stall-ms MS] [--hang-timeout-ms MS] "
            "[--idle-ms MS] [--fault <kind>]");
    const Clock::time_point commandStart = Clock::now();
    const std::string scenePath = args.positionals[0];

    Scene scene = loadSceneFile(scenePath);
    // Must come before the scene is serialized, since both streams are built from these settings.
    if (args.has("spp")) scene.settings.samples = args.getUnsigned("spp", scene.settings.samples);

    const std::string stem = std::filesystem::u8path(scenePath).stem().string();
    const std::string base = checkOutputPath(args.get("out", std::string(m4OutputDir) + "/" + stem + "_ipc"), "--out");
    const std::string outFolder = std::filesystem::path(base).parent_path().string();
    createOutputFolder(outFolder, !args.has("out"));

    uint64_t cmitOffset = 0;
    // The scene stream is built once and sent only when the server lacks the scene, whereas the
    // job stream goes with each render. cmitOffset is filled in here and needed by the fingerprint
    // below.
    const std::vector<uint8_t> sceneStream = serializeScene(scene, kSceneStream, &cmitOffset);
    const std::vector<uint8_t> jobStream = serializeScene(scene, kJobStream);
    const std::string baseFolder = std::filesystem::u8path(scenePath).parent_path().string();

    IpcRenderOptions options = readOptions(args);
    options.config.logPath = toWide(base + "_server.log");

    ipc::ServerConnection connection;
    int exitCode = 0;
    std::vector<float> finalImage;

    for (unsigned i = 0; i < options.repeat; ++i) {
        const unsigned number = i + 1;
        if (i > 0 && options.idleMs > 0 && connection.isRunning()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(options.idleMs));
            log("idle %u ms between renders: %llu bytes sent by the idle server (protocol 1.1: 0, no BEAT while idle)",
                options.idleMs, static_cast<unsigned long long>(connection.pendingBytes()));
        }
        // Computed anew for each render, but ahead of t0, so its cost is in none of the reported
        // times.
        const uint64_t sceneId = ipc::sceneFingerprint(sceneStream, cmitOffset, scene, baseFolder);
        RenderRun run;
        run.index = i;
        run.t0 = Clock::now();

        ipc::ServerConfig config = options.config;
        // The fault is for one render only: with --repeat 3, renders 2 and 3 start from a config
        // without it.
        if (i > 0) config.fault.clear();
        if (!config.fault.empty()) log("render %u: test fault %s", number, config.fault.c_str());
        std::string error;
        // Called on each pass, also when the server is still up. started() then tells whether this
        // call launched a process, which makes the render cold or warm. A failure only skips this
        // render, and the next pass tries again.
        if (!connection.start(config, error)) {
            log("ERROR render %u: %s", number, error.c_str());
            exitCode = 1;
            continue;
        }
        const bool cold = connection.started();
        if (cold)
            log("server pid %lu on %s %s: spawn -> HELO %.1f ms (process start %.1f, Vulkan init %.1f, device %.1f)",
                static_cast<unsigned long>(connection.serverPid()), connection.gpuName().c_str(),
                connection.gpuUuid().c_str(), connection.startMs(), connection.launchMs(),
                connection.hello().vulkanInitMs, connection.hello().deviceCreateMs);

        const double serverStartMs = msSince(run.t0);
        run.hookStart = Clock::now();
        const ipc::RenderHooks hooks = makeHooks(options, connection, run, finalImage);

        ipc::LoadStats stats;
        // Compares with the scene the server holds now. After a restart or a different scene the
        // ids differ and the scene is uploaded again.
        const bool reused = sceneId == connection.serverSceneId();
        if (!reused) {
            const RenderResult::Status loaded =
                connection.loadScene(sceneStream, sceneId, baseFolder, stats, hooks, error);
            if (loaded != RenderResult::Status::Complete) {
                log("ERROR render %u: scene load: %s", number, error.c_str());
                exitCode = 1;
                continue;
            }
        }
        // Both terms count from t0. If the server was up after 400 ms and the load ended at 1000
        // ms, the load took 600 ms.
        const double loadMs = reused ? 0.0 : msSince(run.t0) - serverStartMs;
        const RenderResult result =
            connection.render(jobStream, scene.settings.width, scene.settings.height, options.progressiveMs, hooks);
        const char* outcome = statusText(result.status);
        // A stopped render is not caught here and goes on to the timing line, with the samples it
        // reached.
        if (result.status == RenderResult::Status::Failed || result.status == RenderResult::Status::ServerLost) {
            log("render %u %s: %s", number, outcome, result.error.c_str());
            if (exitCode == 0) exitCode = 3;
            continue;
        }
        log("timing render %u (%s server, scene %s): server start %.1f ms | scene LOAD %.1f ms (copy %.1f; server: "
            "parse %.1f, textures %.1f, upload %.1f, BLAS+TLAS %.1f, pipeline %.1f, LUTs %.1f, total %.1f) | RNDR -> "
            "first pass %.1f ms, first frame %.1f ms (client) | TTFP %.1f ms | %s: %u spp in %u passes, GPU %.1f ms "
            "(max pass %.2f), total %.1f ms",
            number, cold ? "cold" : "warm", reused ? "reused" : "uploaded", serverStartMs, loadMs, stats.sectionMs,
            stats.parseMs, stats.textureMs, stats.uploadMs, stats.accelMs, stats.pipelineMs, stats.lutMs, stats.totalMs,
            result.done.firstPassMs, result.firstFrameMs, run.timeToFirstPixelMs, outcome, result.done.samplesPerPixel,
            result.done.passes, result.done.gpuMs, result.done.longestPassGpuMs, msSince(run.t0));
    }

    // Empty when no render delivered a final frame, and then no image is written. Otherwise this
    // is the last final frame received, even if a later render failed.
    if (!finalImage.empty()) writeFinalImage(base, scene, finalImage);
    connection.shutdown(kShutdownWaitMs);
    log("server %s; wall %.1f ms", connection.statusText().c_str(), msSince(commandStart));
    return exitCode;
}

}  // namespace quorin
