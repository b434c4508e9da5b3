// The server road of a final frame: the scene goes to the shared render server, which renders it
// with progressive frames into the host's frame buffer (and the frame-buffer window); the
// session log of the frame records every step with its timing.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "common/elapsed.h"
#include "common/scene/qsn_format.h"
#include "common/scene/qsn_writer.h"
#include "common/stop_reason.h"
#include "common/utf8.h"
#include "ipc/scene_fingerprint.h"
#include "ipc/server_connection.h"
#include "max/core/alerts.h"
#include "max/core/device_spec.h"
#include "max/core/output_folder.h"
#include "max/core/paths.h"
#include "max/core/plugin_log.h"
#include "max/core/test_hooks.h"
#include "max/core/version.h"
#include "max/render/image_line_reader.h"
#include "max/render/offline_session.h"
#include "max/report/report_files.h"
#include "max/server/scene_programs.h"
#include "max/server/server_locator.h"
#include "max/server/shared_server.h"
#include "max/vfb/ipr_controller.h"
#include "max/vfb/reentry_probe.h"
#include "max/vfb/vfb_frame.h"
#include "max/vfb/vfb_window.h"

namespace quorin::max {

using namespace MaxSDK::RenderingAPI;
using Status = ipc::RenderResult::Status;

namespace {

constexpr int64_t kLockSliceMs = 10;
constexpr uint32_t kFrameIntervalMs = 500;
constexpr uint32_t kStopInteractiveMs = 5000;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using LogFile = std::unique_ptr<std::FILE, FileCloser>;

bool captureRequested(const RendererSettings& settings) {
    if (settings.capture_qsn) return true;
    return captureRequestedByEnv();
}

// Everything one frame on the server keeps while it renders; the hooks run on the render thread.
struct ServerFrame {
    IRenderSessionContext& context;
    TimeValue t;
    std::FILE* log;
    std::chrono::steady_clock::time_point sessionStart;  // the translation's start: TTFP counts from it
    std::chrono::steady_clock::time_point renderStart;
    uint32_t width = 0, height = 0, target = 0;
    float noiseThreshold = 0;
    double testLimitMs = -1;
    double ttfpMs = -1;
    bool frameBufferFailed = false;
    uint32_t nonFinite = 0;
    bool centreKept = false;
    float centre[3] = {};
    bool useVfb = false;
    bool probeArmed = false;  // the re-entry probe runs at the first frame shown

    bool cancel() {
        if (context.GetRenderingProcess().HasAbortBeenRequested()) return true;
        return testLimitMs >= 0 && msSince(renderStart) >= testLimitMs;
    }

    void forwardServerLogLine(const std::string& line, bool warning) {
        writeLogLine(log, "server: " + line);
        if (warning) postMessage(context, 2, L"server: " + stripLogPrefix(line));
    }

    void presentProgressiveFrame(const std::vector<float>& pixels, unsigned samples, bool final) {
        if (ttfpMs < 0) ttfpMs = msSince(sessionStart);
        const size_t needed = size_t(width) * height * 4;
        const bool complete = pixels.size() >= needed;
        if (useVfb && complete) {
            vfb::showVfbForFinal();
            if (probeArmed) {
                probeArmed = false;
                vfb::runReentryProbe();
            }
            vfb::VfbFrameInfo info;
            info.samples = samples;
            info.targetSamples = target;
            info.noise = -1.0f;
            info.noiseThreshold = noiseThreshold;
            info.converged = final;
            info.elapsedMs = msSince(renderStart);
            vfb::submitVfbFrame(pixels.data(), width, height, info);
        }
        RgbaLineReader reader(pixels, width, height, context.GetCamera().GetRegion());
        IFrameBufferProcessor* frameBuffer = context.GetMainFrameBufferProcessor();
        if (!frameBuffer || !frameBuffer->ProcessFrameBuffer(true, t, reader)) frameBufferFailed = true;
        context.UpdateBitmapDisplay();
        context.GetRenderingProcess().SetRenderingProgress(std::min(samples, target), target,
                                                            IRenderingProcess::ProgressType::Rendering);
        if (!final || width == 0 || height == 0 || !complete) return;
        const float* c = &pixels[(size_t(height / 2) * width + width / 2) * 4];
        centre[0] = c[0], centre[1] = c[1], centre[2] = c[2];
        centreKept = true;
        for (size_t i = 0; i < needed; i += 4)
            if (!std::isfinite(pixels[i]) || !std::isfinite(pixels[i + 1]) || !std::isfinite(pixels[i + 2])) ++nonFinite;
    }
};

}  // namespace

bool QuorinOfflineSession::renderViaServer(TimeValue t) {
    // 1. Paths.
    const std::wstring base = sessionBasePath(int(scene_.frame));
    const std::wstring& folder = outputFolder();
    if (!createOutputFolder(folder)) {
        postMessage(context_, 3, L"cannot create the output folder " + folder);
        return false;
    }
    const std::string folderUtf8 = toUtf8(folder);
    // 2. The session log; the render goes on without one when it cannot be opened.
    const std::wstring logPath = base + L".log";
    noteSessionFile(logPath);
    LogFile logFile(std::fopen(toUtf8(logPath).c_str(), "w"));
    std::FILE* log = logFile.get();
    const auto logLine = [log](const std::string& text) { writeLogLine(log, "[quorin.dlr] " + text); };
    const auto message = [this](int level, const std::wstring& text) { postMessage(context_, level, text); };

    const JobSettings& job = scene_.settings;
    logLine(formatString("render of frame %d, %ux%u, %u spp; translate %.1f ms", int(scene_.frame), job.width,
                         job.height, job.samples, translateMs_));

    // 4. Serialise once for the LOAD and the capture.
    const auto serialiseStart = std::chrono::steady_clock::now();
    uint64_t cmitOffset = 0;
    const std::vector<uint8_t> sceneBytes = serializeScene(scene_, kSceneStream, &cmitOffset);
    const std::vector<uint8_t> jobBytes = serializeScene(scene_, kJobStream);
    const uint64_t sceneId = ipc::sceneFingerprint(sceneBytes, cmitOffset, scene_, folderUtf8);
    const double serialiseMs = msSince(serialiseStart);

    // 5. Capture: the scene stream followed by the job stream without its file header.
    if (captureRequested(settings_)) {
        std::vector<uint8_t> capture = sceneBytes;
        if (jobBytes.size() > qsn::kHeaderBytes)
            capture.insert(capture.end(), jobBytes.begin() + qsn::kHeaderBytes, jobBytes.end());
        const std::wstring capturePath = base + L".qsn";
        writeFileBytes(toUtf8(capturePath), capture.data(), capture.size());
        message(1, L"captured the scene snapshot: " + capturePath);
        logLine("captured " + toUtf8(capturePath));
    }

    // 6. The server executable.
    const ProgramPath serverPath = serverPathToRun(settings_);
    if (!serverPath.refused.empty())
        postMessageOnce(context_, 2, sceneProgramWarning(L"server_path", serverPath.refused));
    const ServerLocation location = locateServer(serverPath.path);
    if (location.path.empty()) {
        std::wstring text = L"quorin_server not found (set the renderer parameter server_path or the QUORIN_SERVER "
                            L"environment variable). Tried:";
        for (const std::wstring& tried : location.tried) text += L"\n  " + tried;
        message(3, text);
        logLine("ERROR: quorin_server not found");
        return false;
    }
    logLine("Quorin Render " + versionString() + ", dlr " + toUtf8(dlrPath()) + ", server " +
            toUtf8(location.path) + " (" + toUtf8(location.source) + ")");

    // 8. The shared server is this frame's until its end; waiting gives way only to an abort.
    IRenderingProcess& process = context_.GetRenderingProcess();
    ServerLockHold hold;
    while (!hold.tryTake(kLockSliceMs))
        if (process.HasAbortBeenRequested()) return false;
    recordTrace("offline: connection locked");

    // 9-11. The connection, the device and the test fault.
    ipc::ServerConnection& server = sharedServer();
    registerShutdownNotify();
    std::string source;
    const std::string device = chooseRenderDevice(settings_.render_device, source);
    // Test hooks say so wherever they act, so that no user mistakes their effect for a fault.
    if (!testRenderDevice().empty())
        message(2, toWide("TEST: render device " + device + " from QUORIN_GPU (test override)"));
    if (!isDeviceSpec(device)) {
        message(3, toWide("the render device '" + device + "' (" + source +
                               ") is not 'auto' or a GPU UUID (GPU-xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx). Choose a "
                               "device in Render Setup > Quorin > Render Device."));
        logLine("ERROR: invalid render device '" + device + "'");
        return false;
    }
    const std::string normalDevice = normalizeDeviceSpec(device);
    const std::string fault = testFaultFromEnv();
    if (!fault.empty()) {
        message(2, toWide("TEST: fault injection '" + fault + "' (QUORIN_TEST_FAULT) on a fresh render server"));
        logLine("test fault " + fault);
    }
    logLine("render device " + device + " (" + source + ")");

    // 12-13. The log file of the server, and a device change said aloud.
    const bool wasRunning = server.isRunning();
    const std::string previousDevice = server.config().device;
    const ipc::ServerConfig config = sharedServerConfig(location.path, normalDevice, fault);
    if (wasRunning && previousDevice != normalDevice) {
        message(1, toWide("render device changed (" + previousDevice + " -> " + normalDevice +
                               "): restarting the render server"));
        logLine("render device changed: " + previousDevice + " -> " + normalDevice + ", server restart");
    }

    // 14. From here on the host hears when the render ends, whatever the road out.
    process.SetRenderingProgressTitle(wasRunning ? L"Quorin: preparing the render" : L"Quorin: starting the render server");
    process.RenderingStarted();
    struct RenderingEnd {
        IRenderingProcess& process;
        ~RenderingEnd() {
            process.RenderingFinished();
            process.SetRenderingProgressTitle(L"");
        }
    } renderingEnd{process};
    const auto serverLog = toUtf8(config.logPath);
    const auto reportServerFailure = [&](const std::string& text) {
        message(3, toWide("the render server failed: " + text + ". The next render starts a new server. Server log: " +
                               serverLog));
        logLine("ERROR: " + text);
        return false;
    };

    // 15-16. Start, or keep the running server.
    std::string startError;
    const auto startClock = std::chrono::steady_clock::now();
    const bool started = server.start(config, startError, [&process] { return process.HasAbortBeenRequested(); });
    const double startMs = msSince(startClock);
    if (!started) {
        if (server.cancelled()) {
            message(1, L"render cancelled while the render server was starting.");
            logLine("cancelled during the server start");
        } else if (normalDevice != "auto" && startError.find("no GPU with that UUID") != std::string::npos) {
            message(3, toWide("the render device " + normalDevice + " (" + source +
                                   ") is not on this machine, so nothing was rendered (no fallback to another GPU). "
                                   "Choose a device in Render Setup > Quorin > Render Device. Server: " +
                                   startError));
            logLine("ERROR: render device not found: " + startError);
        } else if (isNoGpuMessage(startError)) {
            const std::wstring text = describeServerStartFailure(startError);
            message(3, text + L" (server log: " + config.logPath + L")");
            postAlert(L"gpu", text);
            logLine("ERROR: " + toUtf8(text));
        } else {
            message(3, toWide("cannot start the render server: " + startError + " (server log: " + serverLog + ")"));
            logLine("ERROR: cannot start the render server: " + startError);
        }
        return false;
    }
    const bool newServer = server.started();
    const char* serverAge = newServer ? "new" : "warm";
    logLine(formatString("selected GPU (quorin_server pid %lu, %s server): %s  uuid=%s  display_attached=%s",
                         (unsigned long)server.serverPid(), serverAge, server.gpuName().c_str(),
                         server.gpuUuid().c_str(), server.hello().displayAttached ? "yes" : "no"));
    if (newServer) {
        message(1, toWide(formatString("render server started: pid %lu on %s (%s) in %.0f ms; log %s",
                                            (unsigned long)server.serverPid(), server.gpuName().c_str(),
                                            server.gpuUuid().c_str(), server.startMs(), serverLog.c_str())));
        logLine(formatString("server start %.1f ms: process start %.1f, Vulkan init %.1f, device %.1f", server.startMs(),
                             server.launchMs(), server.hello().vulkanInitMs, server.hello().deviceCreateMs));
    }

    // 18. The host's camera must show what was translated.
    const IPoint2 resolution = context_.GetCamera().GetResolution();
    if (resolution.x != int64_t(job.width) || resolution.y != int64_t(job.height)) {
        message(3, L"render size mismatch between the translated scene and Max's camera");
        return false;
    }

    // 19-20. The render's state and hooks.
    ServerFrame frame{context_, t, log, startTime_, std::chrono::steady_clock::now()};
    frame.width = job.width;
    frame.height = job.height;
    frame.target = job.samples;
    frame.noiseThreshold = job.noiseThreshold;
    frame.testLimitMs = testAbortAfterMs();
    if (frame.testLimitMs >= 0) {
        message(2, toWide(formatString("TEST: the render stops after %.0f ms (QUORIN_TEST_ABORT_MS)", frame.testLimitMs)));
        logLine(formatString("test limit %.0f ms", frame.testLimitMs));
    }
    frame.useVfb = settings_.use_vfb && !material_ && vfb::vfbUsable();
    // Only the first frame of a session ends in a snapshot, and not in a host that must stay quiet.
    Interface* core = GetCOREInterface();
    const bool snapshotWanted = renderCount_ <= 1 && core && !core->GetQuietMode();
    frame.probeArmed = takeReentryTestArm();
    ipc::RenderHooks hooks;
    hooks.cancel = [&frame] { return frame.cancel(); };
    hooks.log = [&frame](const std::string& line, bool warning) { frame.forwardServerLogLine(line, warning); };
    hooks.frame = [&frame](const std::vector<float>& pixels, unsigned samples, bool final) {
        frame.presentProgressiveFrame(pixels, samples, final);
    };

    // 21. A final render pauses ActiveShade: an interactive job still open on the shared server
    // ends before this render's scene goes over (a delta in flight may still change the server's
    // scene). The interactive session resumes it after the render.
    if (server.jobId() != 0) {
        std::string error;
        const auto stopClock = std::chrono::steady_clock::now();
        if (!server.stopInteractive(kStopInteractiveMs, error))
            return reportServerFailure("stopping ActiveShade for the final render: " + error);
        const double stopMs = msSince(stopClock);
        message(1, toWide(formatString("ActiveShade paused for the final render (%.0f ms); it resumes afterwards.",
                                            stopMs)));
        logLine(formatString("ActiveShade paused in %.1f ms", stopMs));
    }

    // 22. LOAD, unless the server holds this scene already.
    const bool reused = server.serverSceneId() == sceneId;
    ipc::LoadStats load{};
    double loadMs = 0;
    if (!reused) {
        process.SetRenderingProgressTitle(L"Quorin: sending the scene to the render server");
        std::string error;
        const auto loadClock = std::chrono::steady_clock::now();
        // The test limit stops the render itself: the upload gives way only to the user.
        ipc::RenderHooks loadHooks = hooks;
        loadHooks.cancel = [&process] { return process.HasAbortBeenRequested(); };
        const Status status = server.loadScene(sceneBytes, sceneId, folderUtf8, load, loadHooks, error);
        loadMs = msSince(loadClock);
        if (status == Status::Stopped) {
            message(1, L"render cancelled during the scene upload.");
            logLine("cancelled during the scene upload");
            return false;
        }
        if (status == Status::Failed) {
            message(3, toWide("the render server refused the scene: " + error));
            logLine("ERROR: scene refused: " + error);
            return false;
        }
        if (status == Status::ServerLost) return reportServerFailure(error);
    }

    // 23. RNDR.
    process.SetRenderingProgressTitle(L"Quorin: rendering");
    process.SetRenderingProgress(0, job.samples, IRenderingProcess::ProgressType::Rendering);
    const ipc::RenderResult result = server.render(jobBytes, job.width, job.height, kFrameIntervalMs, hooks);
    if (result.status == Status::Failed) {
        message(3, toWide("render failed on the server: " + result.error));
        logLine("ERROR: " + result.error);
        return false;
    }
    if (result.status == Status::ServerLost) return reportServerFailure(result.error);

    // 24-26. The outcome and its timing.
    const bool stopped = result.status == Status::Stopped;
    const double totalMs = msSince(startTime_);
    const ipc::DoneReport& done = result.done;
    if (frame.useVfb) {
        const ipc::EndReason reason = stopped ? ipc::kEndStopped : ipc::endReasonOf(done.endReason);
        vfb::setVfbState(stopped ? vfb::kVfbStopped : vfb::kVfbConverged,
                         toWide(formatString("%u spp in %.1f s, %s", done.samplesPerPixel,
                                                  msSince(frame.renderStart) / 1000.0, kStopReasonDisplayNames[reason])));
        if (!stopped && snapshotWanted)
            vfb::takeVfbSnapshot(toWide(formatString("Final %u spp, noise %.4f", done.samplesPerPixel,
                                                          done.noiseEstimate)));
    }
    logLine(formatString(
        "timing (%s server, scene %s): translate %.1f ms | serialize %.1f ms (scene %.2f MiB, job %u bytes) | server start "
        "%.1f ms | scene LOAD %.1f ms (copy %.1f; server: parse %.1f, textures %.1f, upload %.1f, BLAS+TLAS %.1f, "
        "pipeline %.1f, LUTs %.1f) | RNDR -> first pass %.1f ms, first frame %.1f ms | TTFP %.1f ms | %s: %u spp in %u "
        "passes, GPU %.1f ms (max pass %.2f ms) | stop reason %u, noise %.5f (%u estimates, %.2f ms GPU) | total %.1f ms",
        serverAge, reused ? "reused" : "uploaded", translateMs_, serialiseMs, double(sceneBytes.size()) / (1 << 20),
        unsigned(jobBytes.size()), newServer ? startMs : 0.0, loadMs, load.sectionMs, load.parseMs, load.textureMs,
        load.uploadMs, load.accelMs, load.pipelineMs, load.lutMs, done.firstPassMs, result.firstFrameMs, frame.ttfpMs,
        stopped ? "stopped" : "complete", done.samplesPerPixel, done.passes, done.gpuMs, done.longestPassGpuMs,
        done.endReason, done.noiseEstimate, done.noiseEstimates, done.noiseGpuMs, totalMs));

    // 27-30.
    if (stopped) {
        message(1, toWide(formatString("render cancelled after %u of %u samples (the render server stays ready).",
                                            done.samplesPerPixel, job.samples)));
        return false;
    }
    if (frame.frameBufferFailed) {
        message(3, L"Max's frame buffer processor rejected the image.");
        return false;
    }
    if (frame.nonFinite > 0)
        message(2, toWide(formatString("%u non-finite pixels (shown black). Log: %s", frame.nonFinite,
                                            toUtf8(logPath).c_str())));
    if (frame.centreKept) {
        BMM_Color_fl host{-1, -1, -1, -1};
        if (Bitmap* bitmap = context_.GetRenderSettings().GetRenderTargetBitmap())
            bitmap->GetPixels(int(job.width / 2), int(job.height / 2), 1, &host);
        logLine(formatString("pixel (%u,%u): server %.5f %.5f %.5f -> Max bitmap %.5f %.5f %.5f a %.3f", job.width / 2,
                             job.height / 2, frame.centre[0], frame.centre[1], frame.centre[2], host.r, host.g, host.b,
                             host.a));
    }
    message(1, toWide(formatString("frame done in %.2f s (TTFP %.2f s, %s server, scene %s); log %s", totalMs / 1000.0,
                                        frame.ttfpMs / 1000.0, serverAge, reused ? "reused" : "uploaded",
                                        toUtf8(logPath).c_str())));
    return true;
}

}  // namespace quorin::max
