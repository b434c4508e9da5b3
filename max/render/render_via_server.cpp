// The server road of a final frame: the scene goes to the shared render server, which renders it
// with progressive frames into the host's frame buffer (and the frame-buffer window); the
// session log of the frame records every step with its timing.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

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
#include "max/server/server_start.h"
#include "max/server/shared_server.h"
#include "max/vfb/ipr_controller.h"
#include "max/vfb/reentry_probe.h"
#include "max/vfb/vfb_frame.h"
#include "max/vfb/vfb_window.h"

namespace quorin::max {

using namespace MaxSDK::RenderingAPI;
using Status = ipc::RenderResult::Status;

namespace {

// The length of one attempt to take the server lock; between attempts the host is asked whether
// the user has aborted.
constexpr int64_t kLockSliceMs = 10;
// Handed to the server's render call as the interval between progressive frames.
constexpr uint32_t kFrameIntervalMs = 500;
// The time allowed for an open interactive job to end before the final render gives up.
constexpr uint32_t kStopInteractiveMs = 5000;

// unique_ptr does not call its deleter on a null pointer, so a log that failed to open needs no
// test here.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using LogFile = std::unique_ptr<std::FILE, FileCloser>;

// The renderer's parameter wins; the environment is asked only when it is off.
bool captureRequested(const RendererSettings& settings) {
    if (settings.capture_qsn) return true;
    return captureRequestedByEnv();
}

// Everything one frame on the server keeps while it renders; the hooks run on the render thread.
struct ServerFrame {
    IRenderSessionContext& context;
    TimeValue t;
    // Borrowed from the ServerRoad that owns the file; null when the session log could not be
    // opened.
    std::FILE* log;
    std::chrono::steady_clock::time_point sessionStart;  // the translation's start: TTFP counts from it
    std::chrono::steady_clock::time_point renderStart;
    uint32_t width = 0, height = 0, target = 0;
    float noiseThreshold = 0;
    // Negative means that there is no limit.
    double testLimitMs = -1;
    // Negative until the first frame arrives, which makes it the mark for the first frame as well.
    double ttfpMs = -1;
    // Stays true once set: one rejected frame makes the whole render fail in reportOutcome.
    bool frameBufferFailed = false;
    uint32_t nonFinite = 0;
    // Tells whether centre holds a pixel. It stays false for a render without a complete final
    // frame, and the comparison line is then left out of the log.
    bool centreKept = false;
    float centre[3] = {};
    bool useVfb = false;
    bool probeArmed = false;  // the re-entry probe runs at the first frame shown

    // True stops the render. The host's abort is asked first; the test limit counts from
    // renderStart, so a limit of 0 stops at the first question.
    bool cancel() {
        if (context.GetRenderingProcess().HasAbortBeenRequested()) return true;
        return testLimitMs >= 0 && msSince(renderStart) >= testLimitMs;
    }

    // The session log gets every line the hook delivers, the message window only the warnings.
    void forwardServerLogLine(const std::string& line, bool warning) {
        writeLogLine(log, "server: " + line);
        if (warning) postMessage(context, 2, L"server: " + stripLogPrefix(line));
    }

    // Shows one frame in the frame-buffer window and in the host's frame buffer, then reports
    // progress. The final frame also leaves its centre pixel and its count of non-finite pixels
    // for reportOutcome.
    void presentProgressiveFrame(const std::vector<float>& pixels, unsigned samples, bool final) {
        if (ttfpMs < 0) ttfpMs = msSince(sessionStart);
        // Four floats for each pixel: 1920 x 1080 needs 8294400. The product is formed in size_t,
        // so large sizes do not wrap in 32 bits.
        const size_t needed = size_t(width) * height * 4;
        // The window gets a bare pointer and a size, and the centre is read by index, so both must
        // wait for a buffer that is long enough.
        const bool complete = pixels.size() >= needed;
        if (useVfb && complete) {
            vfb::showVfbForFinal();
            if (probeArmed) {
                // Cleared before the probe starts, so a frame shown while the probe runs cannot
                // start it again.
                probeArmed = false;
                vfb::runReentryProbe();
            }
            vfb::VfbFrameInfo info;
            info.samples = samples;
            info.targetSamples = target;
            // The frame hook carries pixels and a sample count but no noise estimate, so a
            // negative value is passed.
            info.noise = -1.0f;
            info.noiseThreshold = noiseThreshold;
            // The last frame is marked converged here; showOutcomeInVfb later sets the state that
            // tells a stop from a finish.
            info.converged = final;
            info.elapsedMs = msSince(renderStart);
            vfb::submitVfbFrame(pixels.data(), width, height, info);
        }
        RgbaLineReader reader(pixels, width, height, context.GetCamera().GetRegion());
        IFrameBufferProcessor* frameBuffer = context.GetMainFrameBufferProcessor();
        // A rejection is only noted. The render runs on, and the user hears of it once at the end.
        if (!frameBuffer || !frameBuffer->ProcessFrameBuffer(true, t, reader)) frameBufferFailed = true;
        context.UpdateBitmapDisplay();
        // The sample count is held at the target, so the progress does not pass its end.
        context.GetRenderingProcess().SetRenderingProgress(std::min(samples, target), target,
                                                           IRenderingProcess::ProgressType::Rendering);
        // What follows needs at least one pixel and the whole buffer, and is done once, for the
        // final frame.
        if (!final || width == 0 || height == 0 || !complete) return;
        // At 4 x 2 pixels the centre is column 2 of row 1, so its red value is float (1 * 4 + 2) *
        // 4 = 24 of 32.
        const float* c = &pixels[(size_t(height / 2) * width + width / 2) * 4];
        centre[0] = c[0], centre[1] = c[1], centre[2] = c[2];
        centreKept = true;
        // Counts pixels and not channels: a pixel with two bad channels adds one. Alpha is not
        // tested.
        for (size_t i = 0; i < needed; i += 4)
            if (!std::isfinite(pixels[i]) || !std::isfinite(pixels[i + 1]) || !std::isfinite(pixels[i + 2]))
                ++nonFinite;
    }
};

// The host hears when the render ends, whatever the road out.
class RenderingEnd {
public:
    explicit RenderingEnd(IRenderingProcess& process) : process_(process) {}
    // Runs on an early return and on an exception alike, and also clears the title that the steps
    // have set.
    ~RenderingEnd() {
        process_.RenderingFinished();
        process_.SetRenderingProgressTitle(L"");
    }
    RenderingEnd(const RenderingEnd&) = delete;
    RenderingEnd& operator=(const RenderingEnd&) = delete;

private:
    IRenderingProcess& process_;
};

}  // namespace

// One final frame on the shared server, step by step. A step that ends the render has told the
// user and the session log why, and returns false.
class QuorinOfflineSession::ServerRoad {
public:
    // Binds references into the session, so this object must not outlive it. The frame starts
    // without a log or a render start; prepareFrame fills these in once the server is running.
    ServerRoad(QuorinOfflineSession& session, TimeValue t)
        : session_(session), context_(session.context_), settings_(session.settings_), scene_(session.scene_),
          job_(session.scene_.settings),
          process_(session.context_.GetRenderingProcess()), frame_{
                                                                session.context_, t, nullptr, session.startTime_, {}} {}

    bool run();

private:
    bool makeOutputFolder();
    void openSessionLog();
    void serialiseScene();
    void captureScene();
    bool findServer();
    bool lockServer();
    bool chooseDevice();
    void configureServer();
    void announceRender();
    bool startServer();
    void reportStartFailure();
    bool cameraMatches();
    void prepareFrame();
    bool pauseActiveShade();
    bool sendScene();
    bool renderFrame();
    void showOutcomeInVfb();
    void logTiming();
    bool reportOutcome();

    bool serverFailed(const std::string& text);
    // The levels used in these steps are 1 for information, 2 for a warning and 3 for an error
    // that ends the frame.
    void message(int level, const std::wstring& text) { postMessage(context_, level, text); }
    void logLine(const std::string& text) { writeLogLine(log_, "[quorin.dlr] " + text); }

    QuorinOfflineSession& session_;
    IRenderSessionContext& context_;
    const RendererSettings& settings_;
    const Scene& scene_;
    const JobSettings& job_;
    IRenderingProcess& process_;

    // Released in reverse: the host hears of the end first, then the server is free, then the
    // session log closes.
    std::wstring base_, logPath_;
    std::string folderUtf8_;
    LogFile logFile_;
    // The same file as logFile_, kept as a plain pointer for the logging calls; it must not be
    // closed through this one.
    std::FILE* log_ = nullptr;
    ServerLockHold hold_;
    // Empty until announceRender. A step that fails before that sends no end, since the host has
    // not heard of a start.
    std::optional<RenderingEnd> renderingEnd_;

    // The first holds the scene that is loaded, the second the job that asks for the picture.
    // Keeping them apart lets a render send the job alone when the server already has the scene.
    std::vector<uint8_t> sceneBytes_, jobBytes_;
    uint64_t sceneId_ = 0;
    double serialiseMs_ = 0;
    // Used in a fixed order over several steps: locate, chooseDevice, configure, then start.
    // Device, log path and failure are read from it afterwards.
    ServerStart serverStart_;
    // Not owned: it points to the shared server once chooseDevice has run, and is used while hold_
    // keeps the lock.
    ipc::ServerConnection* server_ = nullptr;
    bool wasRunning_ = false;
    std::string serverLog_;
    bool newServer_ = false;
    // Points to a string literal, "new" or "warm", that goes into the log and the final message.
    const char* serverAge_ = "";
    ServerFrame frame_;
    bool snapshotWanted_ = false;
    // The hooks refer to frame_, so they must not be called after this object is gone.
    ipc::RenderHooks hooks_;
    bool reused_ = false;
    // Stays zeroed when the scene is reused, and the timing line then shows zeros for the load.
    ipc::LoadStats load_{};
    double loadMs_ = 0;
    ipc::RenderResult result_;
    bool stopped_ = false;
    double totalMs_ = 0;
};

// Each frame gets its own ServerRoad. Its destruction on return ends the rendering, frees the
// server and closes the log.
bool QuorinOfflineSession::renderViaServer(TimeValue t) {
    ServerRoad road(*this, t);
    return road.run();
}

// The order matters. The log opens early so that the later steps can write to it, the scene is
// serialised before the lock so that the server is not held meanwhile, and the shared server is
// touched only under the lock. ActiveShade has to be paused before the scene is compared or sent.
bool QuorinOfflineSession::ServerRoad::run() {
    if (!makeOutputFolder()) return false;
    openSessionLog();
    serialiseScene();
    captureScene();
    if (!findServer()) return false;
    if (!lockServer()) return false;
    if (!chooseDevice()) return false;
    configureServer();
    announceRender();
    if (!startServer()) return false;
    if (!cameraMatches()) return false;
    prepareFrame();
    if (!pauseActiveShade()) return false;
    if (!sendScene()) return false;
    if (!renderFrame()) return false;
    // A stopped render gets this far because renderFrame does not count it as a failure. It is
    // still shown and timed, and reportOutcome then returns false for it.
    stopped_ = result_.status == Status::Stopped;
    // Counts from the start of the translation, so waiting for the lock and starting the server
    // are included.
    totalMs_ = msSince(session_.startTime_);
    if (frame_.useVfb) showOutcomeInVfb();
    logTiming();
    return reportOutcome();
}

// A failure goes to the message window alone, because the session log lives in this folder and is
// not open yet.
bool QuorinOfflineSession::ServerRoad::makeOutputFolder() {
    base_ = sessionBasePath(int(scene_.frame));
    const std::wstring& folder = outputFolder();
    if (!createOutputFolder(folder)) {
        message(3, L"cannot create the output folder " + folder);
        return false;
    }
    folderUtf8_ = toUtf8(folder);
    return true;
}

// The render goes on without a session log when it cannot be opened.
void QuorinOfflineSession::ServerRoad::openSessionLog() {
    logPath_ = base_ + L".log";
    noteSessionFile(logPath_);
    // Opened for writing, which empties a log left under the same name.
    logFile_.reset(std::fopen(toUtf8(logPath_).c_str(), "w"));
    log_ = logFile_.get();
    logLine(formatString("render of frame %d, %ux%u, %u spp; translate %.1f ms", int(scene_.frame), job_.width,
                         job_.height, job_.samples, session_.translateMs_));
}

// Once, for the LOAD and the capture.
void QuorinOfflineSession::ServerRoad::serialiseScene() {
    const auto serialiseStart = std::chrono::steady_clock::now();
    uint64_t cmitOffset = 0;
    // Writing the scene stream also yields an offset into it, which the fingerprint below needs;
    // the two calls cannot change places.
    sceneBytes_ = serializeScene(scene_, kSceneStream, &cmitOffset);
    jobBytes_ = serializeScene(scene_, kJobStream);
    // The id stands for the scene in sendScene, where an equal id on the server saves the upload.
    // The output folder is part of its input, as it is of the load.
    sceneId_ = ipc::sceneFingerprint(sceneBytes_, cmitOffset, scene_, folderUtf8_);
    serialiseMs_ = msSince(serialiseStart);
}

// The capture is the scene stream followed by the job stream without its file header.
void QuorinOfflineSession::ServerRoad::captureScene() {
    if (!captureRequested(settings_)) return;
    std::vector<uint8_t> capture = sceneBytes_;
    // One file header is enough, and the scene stream brings it. A job stream no longer than its
    // header adds nothing.
    if (jobBytes_.size() > qsn::kHeaderBytes)
        capture.insert(capture.end(), jobBytes_.begin() + qsn::kHeaderBytes, jobBytes_.end());
    const std::wstring capturePath = base_ + L".qsn";
    writeFileBytes(toUtf8(capturePath), capture.data(), capture.size());
    message(1, L"captured the scene snapshot: " + capturePath);
    logLine("captured " + toUtf8(capturePath));
}

bool QuorinOfflineSession::ServerRoad::findServer() {
    const ProgramPath serverPath = serverPathToRun(settings_);
    // Posted without ending the frame: the search goes on with the path that serverPathToRun
    // returned.
    if (!serverPath.refused.empty())
        postMessageOnce(context_, 2, sceneProgramWarning(L"server_path", serverPath.refused));
    if (!serverStart_.locate(serverPath.path)) {
        // The places tried are listed for the user, one on each line; the log gets a short line
        // instead.
        std::wstring text = serverNotFoundText() + L". Tried:";
        for (const std::wstring& tried : serverStart_.location().tried) text += L"\n  " + tried;
        message(3, text);
        logLine("ERROR: quorin_server not found");
        return false;
    }
    const ServerLocation& location = serverStart_.location();
    logLine("Quorin Render " + versionString() + ", dlr " + toUtf8(dlrPath()) + ", server " + toUtf8(location.path) +
            " (" + toUtf8(location.source) + ")");
    return true;
}

// The shared server is this frame's until its end; waiting gives way only to an abort.
bool QuorinOfflineSession::ServerRoad::lockServer() {
    // Each attempt waits for up to kLockSliceMs, 10 ms, so an abort is noticed about that soon
    // even while another render holds the server.
    while (!hold_.tryTake(kLockSliceMs))
        if (process_.HasAbortBeenRequested()) return false;
    recordTrace("offline: connection locked");
    return true;
}

bool QuorinOfflineSession::ServerRoad::chooseDevice() {
    // Taken only now, with the lock held, because the server is shared with the other sessions.
    server_ = &sharedServer();
    registerShutdownNotify();
    serverStart_.chooseDevice(settings_.render_device);
    const std::string& device = serverStart_.device();
    // Test hooks say so wherever they act, so that no user mistakes their effect for a fault.
    if (!testRenderDevice().empty())
        message(2, toWide("TEST: render device " + device + " from QUORIN_GPU (test override)"));
    // Tested before configure(), so a malformed device name ends the frame without touching the
    // configuration of a server that may be running.
    if (!serverStart_.deviceValid()) {
        message(3, toWide(invalidDeviceText(serverStart_) +
                          " (GPU-xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx). Choose a device in Render Setup > Quorin > "
                          "Render Device."));
        logLine("ERROR: invalid render device '" + device + "'");
        return false;
    }
    const std::string& fault = serverStart_.fault();
    if (!fault.empty()) {
        message(2, toWide("TEST: fault injection '" + fault + "' (QUORIN_TEST_FAULT) on a fresh render server"));
        logLine("test fault " + fault);
    }
    logLine("render device " + device + " (" + serverStart_.deviceSource() + ")");
    return true;
}

// The configuration names the server's log file; a device change is said aloud.
void QuorinOfflineSession::ServerRoad::configureServer() {
    // Both values are read before configure(), which may replace the device they are compared
    // with.
    wasRunning_ = server_->isRunning();
    const std::string previousDevice = server_->config().device;
    serverStart_.configure();
    const std::string& normalDevice = serverStart_.normalDevice();
    // Without a running server there is nothing to restart, so the message is left out even if the
    // names differ.
    if (wasRunning_ && previousDevice != normalDevice) {
        message(1, toWide("render device changed (" + previousDevice + " -> " + normalDevice +
                          "): restarting the render server"));
        logLine("render device changed: " + previousDevice + " -> " + normalDevice + ", server restart");
    }
}

// From here on the host hears when the render ends, whatever the road out.
void QuorinOfflineSession::ServerRoad::announceRender() {
    process_.SetRenderingProgressTitle(wasRunning_ ? L"Quorin: preparing the render"
                                                   : L"Quorin: starting the render server");
    // The end object follows at once, so that no step can fail between the host's start and the
    // promise of its end.
    process_.RenderingStarted();
    renderingEnd_.emplace(process_);
    // Read after configureServer, which sets the path; the failure messages quote it.
    serverLog_ = toUtf8(serverStart_.config().logPath);
}

// Starts the server, or keeps the running one.
bool QuorinOfflineSession::ServerRoad::startServer() {
    // The start may take a while, so it gets a question for the user's abort; the test limit plays
    // no part here.
    if (!serverStart_.start([&process = process_] { return process.HasAbortBeenRequested(); })) {
        reportStartFailure();
        return false;
    }
    ipc::ServerConnection& server = *server_;
    // Tells a fresh process from one that was kept. The start message, the "new" or "warm" wording
    // and the start time in the timing line depend on it.
    newServer_ = server.started();
    serverAge_ = newServer_ ? "new" : "warm";
    logLine(formatString("selected GPU (quorin_server pid %lu, %s server): %s  uuid=%s  display_attached=%s",
                         (unsigned long)server.serverPid(), serverAge_, server.gpuName().c_str(),
                         server.gpuUuid().c_str(), server.hello().displayAttached ? "yes" : "no"));
    if (newServer_) {
        message(1, toWide(formatString("render server started: pid %lu on %s (%s) in %.0f ms; log %s",
                                       (unsigned long)server.serverPid(), server.gpuName().c_str(),
                                       server.gpuUuid().c_str(), server.startMs(), serverLog_.c_str())));
        logLine(formatString("server start %.1f ms: process start %.1f, Vulkan init %.1f, device %.1f",
                             server.startMs(), server.launchMs(), server.hello().vulkanInitMs,
                             server.hello().deviceCreateMs));
    }
    return true;
}

// Gives each kind of failure its own text. A cancel is information and not an error, and the lack
// of a usable GPU also raises an alert beside the message.
void QuorinOfflineSession::ServerRoad::reportStartFailure() {
    const std::string& startError = serverStart_.startError();
    switch (serverStart_.failure()) {
    case ServerStart::Failure::Cancelled:
        message(1, L"render cancelled while the render server was starting.");
        logLine("cancelled during the server start");
        return;
    case ServerStart::Failure::DeviceMissing:
        // The name of the device and where it was chosen are both given, so that the user knows
        // which setting to change.
        message(3, toWide("the render device " + serverStart_.normalDevice() + " (" + serverStart_.deviceSource() +
                          ") is not on this machine, so nothing was rendered (no fallback to another GPU). "
                          "Choose a device in Render Setup > Quorin > Render Device. Server: " +
                          startError));
        logLine("ERROR: render device not found: " + startError);
        return;
    case ServerStart::Failure::NoGpu: {
        const std::wstring text = describeServerStartFailure(startError);
        message(3, text + L" (server log: " + serverStart_.config().logPath + L")");
        postAlert(L"gpu", text);
        logLine("ERROR: " + toUtf8(text));
        return;
    }
    case ServerStart::Failure::Other:
        message(3, toWide("cannot start the render server: " + startError + " (server log: " + serverLog_ + ")"));
        logLine("ERROR: cannot start the render server: " + startError);
        return;
    }
}

// The host's camera must show what was translated.
bool QuorinOfflineSession::ServerRoad::cameraMatches() {
    const IPoint2 resolution = context_.GetCamera().GetResolution();
    // Compared in 64 bits: with 32-bit unsigned numbers a camera width of -1 would equal
    // 4294967295.
    if (resolution.x != int64_t(job_.width) || resolution.y != int64_t(job_.height)) {
        message(3, L"render size mismatch between the translated scene and Max's camera");
        return false;
    }
    return true;
}

// The render's state and hooks.
void QuorinOfflineSession::ServerRoad::prepareFrame() {
    frame_.log = log_;
    // The clock starts before ActiveShade is paused and the scene is sent, so their time counts
    // towards the test limit and the elapsed time shown with each frame.
    frame_.renderStart = std::chrono::steady_clock::now();
    frame_.width = job_.width;
    frame_.height = job_.height;
    frame_.target = job_.samples;
    frame_.noiseThreshold = job_.noiseThreshold;
    // Negative switches the limit off, and then neither the warning nor the log line appears.
    frame_.testLimitMs = testAbortAfterMs();
    if (frame_.testLimitMs >= 0) {
        message(2, toWide(formatString("TEST: the render stops after %.0f ms (QUORIN_TEST_ABORT_MS)",
                                       frame_.testLimitMs)));
        logLine(formatString("test limit %.0f ms", frame_.testLimitMs));
    }
    // material_ is set by the translation of a sample slot, so a session that holds one keeps out
    // of the frame-buffer window.
    frame_.useVfb = settings_.use_vfb && !session_.material_ && vfb::vfbUsable();
    // Only the first frame of a session ends in a snapshot, and not in a host that must stay quiet.
    Interface* core = GetCOREInterface();
    // renderCount_ was raised before this road began, so the session's first frame sees 1 here and
    // the second sees 2.
    snapshotWanted_ = session_.renderCount_ <= 1 && core && !core->GetQuietMode();
    frame_.probeArmed = takeReentryTestArm();
    // The three hooks hold frame_ by reference, so they see values that change after this point,
    // such as the time of the first frame.
    hooks_.cancel = [&frame = frame_] { return frame.cancel(); };
    hooks_.log = [&frame = frame_](const std::string& line, bool warning) {
        frame.forwardServerLogLine(line, warning);
    };
    hooks_.frame = [&frame = frame_](const std::vector<float>& pixels, unsigned samples, bool final) {
        frame.presentProgressiveFrame(pixels, samples, final);
    };
}

// A final render pauses ActiveShade: an interactive job still open on the shared server ends
// before this render's scene goes over (a delta in flight may still change the server's scene).
// The interactive session resumes it after the render.
bool QuorinOfflineSession::ServerRoad::pauseActiveShade() {
    // Job id 0 means that no interactive job is open and there is nothing to stop.
    if (server_->jobId() == 0) return true;
    std::string error;
    const auto stopClock = std::chrono::steady_clock::now();
    // Waits up to kStopInteractiveMs, 5000 ms. If the job does not end, the frame fails rather
    // than share the server with it.
    if (!server_->stopInteractive(kStopInteractiveMs, error))
        return serverFailed("stopping ActiveShade for the final render: " + error);
    const double stopMs = msSince(stopClock);
    message(1,
            toWide(formatString("ActiveShade paused for the final render (%.0f ms); it resumes afterwards.", stopMs)));
    logLine(formatString("ActiveShade paused in %.1f ms", stopMs));
    return true;
}

// LOAD, unless the server holds this scene already.
bool QuorinOfflineSession::ServerRoad::sendScene() {
    // Asked only after the pause, when no interactive job can change the server's scene any more.
    // Equal ids skip the load, and loadMs_ stays 0.
    reused_ = server_->serverSceneId() == sceneId_;
    if (reused_) return true;
    process_.SetRenderingProgressTitle(L"Quorin: sending the scene to the render server");
    std::string error;
    const auto loadClock = std::chrono::steady_clock::now();
    // The test limit stops the render itself: the upload gives way only to the user.
    ipc::RenderHooks loadHooks = hooks_;
    // Replaces only the cancel hook of the copy. The log hook still works during the load, and
    // hooks_ keeps the test limit for the render.
    loadHooks.cancel = [&process = process_] { return process.HasAbortBeenRequested(); };
    const Status status = server_->loadScene(sceneBytes_, sceneId_, folderUtf8_, load_, loadHooks, error);
    loadMs_ = msSince(loadClock);
    // The three bad outcomes differ for the user: a stop is their own doing, a failure is the
    // server refusing this scene, and a lost server is reported by serverFailed.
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
    if (status == Status::ServerLost) return serverFailed(error);
    return true;
}

// RNDR.
bool QuorinOfflineSession::ServerRoad::renderFrame() {
    process_.SetRenderingProgressTitle(L"Quorin: rendering");
    // Puts the progress back to 0 of the target before the first frame reports its samples.
    process_.SetRenderingProgress(0, job_.samples, IRenderingProcess::ProgressType::Rendering);
    // The frames arrive through the hooks while this call runs; the result holds the closing
    // report. A stopped render passes both tests below and returns true.
    result_ = server_->render(jobBytes_, job_.width, job_.height, kFrameIntervalMs, hooks_);
    if (result_.status == Status::Failed) {
        message(3, toWide("render failed on the server: " + result_.error));
        logLine("ERROR: " + result_.error);
        return false;
    }
    if (result_.status == Status::ServerLost) return serverFailed(result_.error);
    return true;
}

void QuorinOfflineSession::ServerRoad::showOutcomeInVfb() {
    const ipc::DoneReport& done = result_.done;
    // For a stopped render the reason comes from the status and not from the server's report, so
    // the text and the state agree.
    const ipc::EndReason reason = stopped_ ? ipc::kEndStopped : ipc::endReasonOf(done.endReason);
    vfb::setVfbState(stopped_ ? vfb::kVfbStopped : vfb::kVfbConverged,
                     toWide(formatString("%u spp in %.1f s, %s", done.samplesPerPixel,
                                         msSince(frame_.renderStart) / 1000.0, kStopReasonDisplayNames[reason])));
    // Needs a render that ran to its end: a stopped first frame takes no snapshot, and the
    // session's next one does not make up for it.
    if (!stopped_ && snapshotWanted_)
        vfb::takeVfbSnapshot(
            toWide(formatString("Final %u spp, noise %.4f", done.samplesPerPixel, done.noiseEstimate)));
}

// Gathers the figures of all steps into one line, for stopped renders too. The arguments must
// match the format in order and type, so a new figure has to be added in both places.
void QuorinOfflineSession::ServerRoad::logTiming() {
    const ipc::DoneReport& done = result_.done;
    // The scene's size is given in MiB: 5242880 bytes show as 5.00. The server's start time is 0
    // for a warm server, whose start belongs to an earlier frame.
    logLine(formatString(
        "timing (%s server, scene %s): translate %.1f ms | serialize %.1f ms (scene %.2f MiB, job %u bytes) | server "
        "start "
        "%.1f ms | scene LOAD %.1f ms (copy %.1f; server: parse %.1f, textures %.1f, upload %.1f, BLAS+TLAS %.1f, "
        "pipeline %.1f, LUTs %.1f) | RNDR -> first pass %.1f ms, first frame %.1f ms | TTFP %.1f ms | %s: %u spp in %u "
        "passes, GPU %.1f ms (max pass %.2f ms) | stop reason %u, noise %.5f (%u estimates, %.2f ms GPU) | total %.1f "
        "ms",
        serverAge_, reused_ ? "reused" : "uploaded", session_.translateMs_, serialiseMs_,
        double(sceneBytes_.size()) / (1 << 20), unsigned(jobBytes_.size()), newServer_ ? serverStart_.startMs() : 0.0,
        loadMs_, load_.sectionMs, load_.parseMs, load_.textureMs, load_.uploadMs, load_.accelMs, load_.pipelineMs,
        load_.lutMs, done.firstPassMs, result_.firstFrameMs, frame_.ttfpMs, stopped_ ? "stopped" : "complete",
        done.samplesPerPixel, done.passes, done.gpuMs, done.longestPassGpuMs, done.endReason, done.noiseEstimate,
        done.noiseEstimates, done.noiseGpuMs, totalMs_));
}

// Tests run from the strongest outcome down: a stop, then a rejected image, and only then the
// warnings and the success message. The log and the window have been served by now.
bool QuorinOfflineSession::ServerRoad::reportOutcome() {
    if (stopped_) {
        message(1, toWide(formatString("render cancelled after %u of %u samples (the render server stays ready).",
                                       result_.done.samplesPerPixel, job_.samples)));
        return false;
    }
    // Set by any frame of the render, not just the last one.
    if (frame_.frameBufferFailed) {
        message(3, L"Max's frame buffer processor rejected the image.");
        return false;
    }
    // Only a warning: the picture is complete and the frame still counts as done.
    if (frame_.nonFinite > 0)
        message(2, toWide(formatString("%u non-finite pixels (shown black). Log: %s", frame_.nonFinite,
                                       toUtf8(logPath_).c_str())));
    if (frame_.centreKept) {
        // The -1 values remain in the log line when there is no bitmap. Read at the end, after the
        // final frame has passed through the host's frame buffer.
        BMM_Color_fl host{-1, -1, -1, -1};
        if (Bitmap* bitmap = context_.GetRenderSettings().GetRenderTargetBitmap())
            bitmap->GetPixels(int(job_.width / 2), int(job_.height / 2), 1, &host);
        logLine(formatString("pixel (%u,%u): server %.5f %.5f %.5f -> Max bitmap %.5f %.5f %.5f a %.3f", job_.width / 2,
                             job_.height / 2, frame_.centre[0], frame_.centre[1], frame_.centre[2], host.r, host.g,
                             host.b, host.a));
    }
    message(1, toWide(formatString("frame done in %.2f s (TTFP %.2f s, %s server, scene %s); log %s", totalMs_ / 1000.0,
                                   frame_.ttfpMs / 1000.0, serverAge_, reused_ ? "reused" : "uploaded",
                                   toUtf8(logPath_).c_str())));
    return true;
}

// Returns false in every case, so a step can report a lost server and end the frame in one
// statement. The user's message names the server's own log; the session log gets the bare reason.
bool QuorinOfflineSession::ServerRoad::serverFailed(const std::string& text) {
    message(3, toWide("the render server failed: " + text +
                      ". The next render starts a new server. Server log: " + serverLog_));
    logLine("ERROR: " + text);
    return false;
}

}  // namespace quorin::max
