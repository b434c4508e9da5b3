// ipc-interactive: interactive rendering through the render server, end to end. One server, one
// scene loaded whole, an interactive job, then a fixed sequence of checks while it runs: the
// latency of live edits, a new shading lobe, camera navigation, a delta against a wrong base, a
// whole reload, a final render of the live scene, deltas against a whole load, resuming, and a
// cancelled load. Each check prints one "M5A PASS|FAIL" line.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/interactive_harness.h"
#include "cli/output_paths.h"
#include "cli/scripted_edits.h"
#include "cli/settings.h"
#include "common/error.h"
#include "common/format.h"
#include "common/log.h"
#include "common/scene/qsn_reader.h"
#include "common/scene/qsn_writer.h"
#include "common/scene/validate.h"
#include "ipc/scene_fingerprint.h"
#include "ipc/server_connection.h"
#include "common/utf8.h"

namespace quorin {

namespace {

using Status = ipc::RenderResult::Status;

constexpr uint32_t kFrameIntervalMs = 100;
constexpr double kWaitMs = 10000;
constexpr double kLatencyTargetMs = 100;
constexpr uint32_t kStopTimeoutMs = 10000;
constexpr uint32_t kShutdownWaitMs = 3000;
constexpr double kNavigationUpdateMs = 16.666666666666668;
constexpr uint64_t kWrongBase = 0x1234567812345678ull;
constexpr double kMismatchWaitMs = 5000;
constexpr uint32_t kEqualitySpp = 64;
constexpr uint32_t kFinalOnlyIntervalMs = 100000;
constexpr double kCancelAfterMs = 5;

const char* const kUsage =
    "usage: quorincli ipc-interactive <scene.qsn> [--server <exe>] [--gpu auto|<uuid>] [--out <base>] [--res WxH] "
    "[--spp N] [--instances N] [--edits N] [--nav-seconds S] [--verbose]";

// "WxH", split at the first lower-case x; the sides convert as any unsigned option does.
void readResolution(const std::string& text, JobSettings& settings) {
    const size_t x = text.find('x');
    if (x == std::string::npos) throwError("--res WxH");
    settings.width = parseUnsignedOption(text.substr(0, x));
    settings.height = parseUnsignedOption(text.substr(x + 1));
}

// The final frame of an offline render of the held scene; empty when none came.
std::vector<float> renderFinalPixels(ipc::ServerConnection& connection, const Scene& job,
                                     const ipc::RenderHooks& hooks) {
    std::vector<float> pixels;
    ipc::RenderHooks keep = hooks;
    keep.frame = [&pixels](const std::vector<float>& rgba, unsigned, bool final) {
        if (final) pixels = rgba;
    };
    connection.render(serializeScene(job, kJobStream), job.settings.width, job.settings.height, kFinalOnlyIntervalMs,
                      keep);
    return pixels;
}

}  // namespace

int cmdIpcInteractive(const Args& args) {
    if (args.positionals.size() != 1) throwError(kUsage);
    const double commandStart = monotonicMs();
    const std::string scenePath = args.positionals[0];
    Scene scene = loadSceneFile(scenePath);

    const std::string stem = std::filesystem::u8path(scenePath).stem().string();
    const std::string base = checkOutputPath(args.get("out", std::string(m5OutputDir) + stem + "_ipr"), "--out");
    const std::string outFolder = std::filesystem::u8path(base).parent_path().string();
    if (!outFolder.empty()) createOutputFolder(outFolder, !args.has("out"));
    const std::string baseFolder = std::filesystem::u8path(scenePath).parent_path().string();

    if (args.has("res")) readResolution(args.get("res", ""), scene.settings);
    scene.settings.samples = args.getUnsigned("spp", 1024);
    const unsigned edits = std::max(args.getUnsigned("edits", 12), 3u);
    const bool verbose = args.has("verbose");
    const float navSeconds = args.getFloat("nav-seconds", 3.0f);

    const Bounds bounds = sceneBounds(scene);
    growInstances(scene, args.getUnsigned("instances", 0), bounds);
    validateScene(scene);
    if (scene.instances.empty() || scene.meshes.empty())
        throwError("ipc-interactive needs a scene with at least one mesh and one instance");
    const uint32_t width = scene.settings.width, height = scene.settings.height;

    ipc::ServerConfig config;
    config.serverPath = toWide(args.get("server", exeDir() + "/quorin_server"));
    config.device = args.get("gpu", "auto");
    config.logPath = toWide(base + "_server.log");
    config.fault = args.get("fault", "");
    ipc::ServerConnection connection;
    std::string error;
    if (!connection.start(config, error)) throwError("server start: " + error);

    ipc::RenderHooks hooks;
    hooks.log = [verbose](const std::string& line, bool warning) {
        if (!verbose && !warning) return;
        std::printf("  server: %s\n", line.c_str());
        std::fflush(stdout);
    };
    hooks.pollMs = 50;

    // The whole scene, then the job.
    uint64_t cmitOffset = 0;
    std::vector<uint8_t> stream = serializeScene(scene, kSceneStream, &cmitOffset);
    uint64_t fingerprint = ipc::sceneFingerprint(stream, cmitOffset, scene, baseFolder);
    double t = monotonicMs();
    ipc::LoadStats stats;
    if (connection.loadScene(stream, fingerprint, baseFolder, stats, hooks, error) != Status::Complete)
        throwError("LOAD: " + error);
    log("full LOAD: %.1f ms (server %.1f; %llu instances)", monotonicMs() - t, stats.totalMs,
        static_cast<unsigned long long>(stats.instanceCount));

    t = monotonicMs();
    uint64_t jobId = connection.startInteractive(serializeScene(scene, kJobStream), width, height, kFrameIntervalMs, error);
    if (jobId == 0) throwError("interactive RNDR: " + error);
    ipc::InteractivePoll poll;
    PollContext settle{connection, poll, hooks, error};
    PollContext wait{connection, poll, hooks, error};
    LatencyTable latencies;
    int failures = 0;
    LatencyContext latency{latencies, edits, settle, wait, failures};
    DeltaContext deltas{connection, baseFolder, error, args, base};
    EditState state{scene, bounds, (bounds[0] + bounds[3]) * 0.5f, (bounds[1] + bounds[4]) * 0.5f, width, height,
                    deltas};

    // 1. The first frame.
    const double firstFrame = waitForFrame(wait, jobId, t, kWaitMs);
    log("interactive job: first frame %.1f ms after RNDR (%ux%u)", firstFrame, width, height);
    printTestLine(failures, "first_frame", firstFrame > 0, format("%.1f ms", firstFrame));

    // 2. The edit kinds.
    chooseEditTargets(state);
    const bool withTexture = !state.chosenTexture.path.empty() && !scene.materials.empty();
    for (const char* kind : {"camera", "material", "light", "move", "environment", "settings", "deform", "topology",
                             "create_delete", "texture"}) {
        const std::string name = kind;
        if ((name == "material" && scene.materials.empty()) || (name == "light" && scene.lights.empty()) ||
            (name == "texture" && !withTexture))
            continue;
        if ((name == "deform" || name == "topology") && scene.meshes[state.chosenMesh].triangleCount() == 0) {
            printTestLine(failures, name, false, "the chosen mesh has no triangle");
            continue;
        }
        measureEditLatency(latency, name, makeEdit(state, name));
        if (name == "topology" && edits % 2 == 1) {
            // The last edit removed the triangle: put it back.
            Mesh& mesh = scene.meshes[state.chosenMesh];
            mesh.indices.insert(mesh.indices.end(), state.keptTriangle.begin(), state.keptTriangle.end());
            mesh.triSlots.insert(mesh.triSlots.end(), state.keptSlot.begin(), state.keptSlot.end());
            SceneDelta delta;
            delta.meshes = {&mesh};
            waitForFrame(wait, sendDelta(deltas, delta, 0), monotonicMs(), kWaitMs);
        }
        if (name == "create_delete" && scene.instances.back().id == state.largestInstanceId + 1) {
            SceneDelta delta;
            delta.removedInstances = {scene.instances.back().id};
            scene.instances.pop_back();
            waitForFrame(wait, sendDelta(deltas, delta, 0), monotonicMs(), kWaitMs);
        }
    }

    // 3. A new lobe.
    if (!scene.materials.empty()) {
        pumpFor(settle, 300);
        Material& first = scene.materials.front();
        if (first.coat_weight > 0) {
            log("note: material 1 already has coat (the scene's pipeline compiles it): the new-lobe check edits "
                "transmission");
            first.transmission_weight = 0.5f;
        } else {
            first.coat_weight = 0.6f;
        }
        t = monotonicMs();
        SceneDelta delta;
        delta.materials = {&first};
        const double ms = waitForFrame(wait, sendDelta(deltas, delta, 0), t, kWaitMs);
        latencies["new_lobe"].push_back(ms);
        log("M5A latency new_lobe: n=1 median %.1f ms p90 %.1f max %.1f", ms, ms, ms);
        printTestLine(failures, "new_lobe_no_block", ms > 0 && ms < kLatencyTargetMs,
                      format("%.1f ms to the first frame with the new lobe", ms));
        pumpFor(settle, 1500);
    }

    // 4. Navigation: camera updates at 60 Hz, frames as they come.
    {
        const double n = monotonicMs();
        const double duration = double(navSeconds) * 1000.0;
        double nextUpdate = 0;
        std::map<uint64_t, double> sent;
        uint64_t largestSeen = 0;
        unsigned frames = 0;
        std::vector<double> delays;
        while (monotonicMs() - n < duration) {
            if (monotonicMs() - n >= nextUpdate) {
                rotateCamera(state, 0.01);
                const uint64_t id = connection.updateInteractive(serializeScene(scene, kJobStream), width, height, error);
                if (id == 0) throwError("UPDT: " + error);
                sent[id] = monotonicMs() - n;
                nextUpdate += kNavigationUpdateMs;
            }
            if (!connection.pumpInteractive(poll, 1, hooks, error)) throwError("server lost: " + error);
            if (poll.frameReady && poll.notice.reflectsRequestId > largestSeen) {
                largestSeen = poll.notice.reflectsRequestId;
                ++frames;
                if (const auto at = sent.find(largestSeen); at != sent.end())
                    delays.push_back(monotonicMs() - n - at->second);
            }
        }
        const double seconds = (monotonicMs() - n) / 1000.0;
        const double fps = seconds > 0 ? frames / seconds : 0.0;
        log("M5A navigation: %.1f fps presented (%u frames with a new camera in %.1f s; camera updates at 60 Hz), "
            "update -> frame median %.1f ms p90 %.1f",
            fps, frames, seconds, percentile(delays, 0.5), percentile(delays, 0.9));
        printTestLine(failures, "navigation_fps", fps > 0, format("%.1f fps at %ux%u", fps, width, height));
    }

    // 5. The latency summary.
    for (const auto& [kind, values] : latencies) {
        if (kind == "new_lobe") continue;
        const double median = percentile(values, 0.5);
        printTestLine(failures, "latency_" + kind, median > 0 && median < kLatencyTargetMs,
                      format("median %.1f ms p90 %.1f max %.1f (n=%zu, target < 100 ms)", median,
                             percentile(values, 0.9), percentile(values, 1.0), values.size()));
    }

    // 6. A delta against a scene the server does not hold.
    {
        SceneDelta delta;
        delta.environment = &scene.environment;
        const uint64_t id = sendDelta(deltas, delta, kWrongBase);
        const double start = monotonicMs();
        bool refused = false;
        while (!refused && monotonicMs() - start < kMismatchWaitMs) {
            if (!connection.pumpInteractive(poll, 5, hooks, error)) throwError("server lost: " + error);
            for (size_t i = 0; i < poll.errors.size(); ++i)
                refused = refused || (poll.errors[i].requestId == id && poll.errorCodes[i] == ipc::kErrorBaseSceneMismatch);
        }
        printTestLine(failures, "delta_base_mismatch", refused && connection.sentSceneId() == 0,
                      refused ? "EROR 7, client falls back to a full LOAD" : "no EROR 7");
    }

    // 7. A whole reload during the job.
    {
        stream = serializeScene(scene, kSceneStream, &cmitOffset);
        fingerprint = ipc::sceneFingerprint(stream, cmitOffset, scene, baseFolder);
        t = monotonicMs();
        const uint64_t id = connection.sendLoad(stream, fingerprint, baseFolder, ipc::kLoadWholeScene, error, 0);
        if (id == 0) throwError("LOAD: " + error);
        const double ms = waitForFrame(wait, id, t, kWaitMs);
        printTestLine(failures, "full_reload_in_job", ms > 0,
                      format("%.1f ms (a whole-scene LOAD during the interactive job)", ms));
        if (!scene.materials.empty()) {
            scene.materials.back().base_color[2] = 0.3f;
            SceneDelta delta;
            delta.materials = {&scene.materials.back()};
            waitForFrame(wait, sendDelta(deltas, delta, 0), monotonicMs(), kWaitMs);
        }
    }

    // 8. A final render of the live scene, without a new LOAD.
    {
        const double s = monotonicMs();
        if (!connection.stopInteractive(kStopTimeoutMs, error)) throwError("endInteractive: " + error);
        const double pause = monotonicMs() - s;
        Scene job = scene;
        job.settings.samples = kEqualitySpp;
        double firstPixel = -1;
        ipc::RenderHooks finalHooks = hooks;
        finalHooks.frame = [&firstPixel, s](const std::vector<float>&, unsigned, bool) {
            if (firstPixel < 0) firstPixel = monotonicMs() - s;
        };
        const ipc::RenderResult result = connection.render(serializeScene(job, kJobStream), width, height,
                                                           kFrameIntervalMs, finalHooks);
        const double total = monotonicMs() - s;
        printTestLine(failures, "final_while_live",
                      result.status == Status::Complete && firstPixel > 0 && firstPixel < 1000,
                      format("first pixel %.1f ms (pause %.1f ms, no re-LOAD: the live scene is the final's), total "
                             "%.1f ms, %u spp",
                             firstPixel, pause, total, result.done.samplesPerPixel));
    }

    // 9. The scene the deltas built against the same scene loaded whole.
    {
        Scene job = scene;
        job.settings.samples = kEqualitySpp;
        const std::vector<float> a = renderFinalPixels(connection, job, hooks);
        stream = serializeScene(scene, kSceneStream, &cmitOffset);
        const uint64_t id = ipc::sceneFingerprint(stream, cmitOffset, scene, baseFolder) ^ 0x5a5a;
        if (connection.loadScene(stream, id, baseFolder, stats, hooks, error) != Status::Complete)
            throwError("LOAD: " + error);
        const std::vector<float> b = renderFinalPixels(connection, job, hooks);
        double sum = 0, worst = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
            if (i % 4 == 3) continue;
            const double d = std::fabs(double(a[i]) - double(b[i]));
            sum += d;
            worst = std::max(worst, d);
        }
        const double mean = b.empty() ? -1.0 : sum / double(3 * (b.size() / 4));
        printTestLine(failures, "deltas_equal_whole_scene", !b.empty() && a.size() == b.size() && mean < 1e-5,
                      format("mean |diff| %.3g, max %.3g (64 spp, same seed)", mean, worst));
    }

    // 10. A new interactive job.
    {
        t = monotonicMs();
        jobId = connection.startInteractive(serializeScene(scene, kJobStream), width, height, kFrameIntervalMs, error);
        if (jobId == 0) throwError("resume: " + error);
        const double ms = waitForFrame(wait, jobId, t, kWaitMs);
        printTestLine(failures, "resume_after_final", ms > 0, format("first frame %.1f ms after the new interactive RNDR", ms));
        if (!connection.stopInteractive(kStopTimeoutMs, error)) throwError("endInteractive: " + error);
    }

    // 11. A scene load cancelled after 5 ms, and 12. one after it.
    {
        const double c = monotonicMs();
        ipc::RenderHooks cancelling = hooks;
        cancelling.cancel = [c] { return monotonicMs() - c > kCancelAfterMs; };
        stream = serializeScene(scene, kSceneStream, &cmitOffset);
        std::string cancelError;
        const Status status =
            connection.loadScene(stream, fingerprint ^ 0x77, baseFolder, stats, cancelling, cancelError);
        const bool alive = connection.isRunning();
        printTestLine(failures, "load_cancel_keeps_server", status == Status::Stopped && alive,
                      format("%s after %.1f ms: %s", alive ? "server alive" : "server KILLED", monotonicMs() - c,
                             cancelError.c_str()));
        std::string loadError = "the render server is not running";
        const bool loaded =
            alive && connection.loadScene(stream, fingerprint, baseFolder, stats, hooks, loadError) == Status::Complete;
        printTestLine(failures, "load_after_cancel", loaded, loaded ? format("%.1f ms", stats.totalMs) : loadError);
    }

    connection.shutdown(kShutdownWaitMs);
    log("ipc-interactive: %d failure(s); server %s; wall %.1f s", failures, connection.statusText().c_str(),
        (monotonicMs() - commandStart) / 1000.0);
    return failures != 0 ? 2 : 0;
}

}  // namespace quorin
