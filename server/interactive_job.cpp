// The interactive job: short passes into the accumulation, frames published often while the
// image is young, no GPU work (and no heartbeat) once it has converged, and UPDT / LOAD taken
// between passes, each of which restarts the accumulation.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "common/elapsed.h"
#include "common/error.h"
#include "common/format.h"
#include "common/log.h"
#include "common/stop_reason.h"
#include "ipc/frame_section.h"
#include "server/command_line.h"
#include "server/failure_text.h"
#include "server/gpu_session.h"
#include "server/job_settings.h"
#include "server/requests.h"
#include "server/server.h"

namespace quorin::server {

namespace {

using Clock = std::chrono::steady_clock;

// The first second after a change renders short passes and shows every one of them.
constexpr double kYoungImageMs = 1000.0;
// Time budget handed to the tracer for one pass; the shorter one lets messages in and frames out
// more often.
constexpr double kYoungPassBudgetMs = 12.0;
constexpr double kPassBudgetMs = 40.0;
constexpr uint32_t kConvergedWaitMs = 50;
// Noise estimates are rationed: none below this many samples, and at most one per interval.
constexpr uint32_t kNoiseMinSpp = 16;
constexpr double kNoiseMinIntervalMs = 20.0;
constexpr double kNoiseRegularIntervalMs = 250.0;
// So far in the past that the first interval test against it passes.
constexpr double kNeverMs = -1e30;

// One interactive RNDR, run on the caller's thread until a stop, another request, a lost scene or
// a failure ends it. Each turn of run takes messages first, then restarts if something changed,
// then renders at most one pass, so a change never lands inside a pass. The server and the GPU
// session are only referred to and must outlive the job; the job scene and the frame section are
// its own.
class InteractiveJob {
public:
    InteractiveJob(Server& server, Gpu& gpu, uint64_t jobId, const ipc::RenderRequest& request, Scene jobScene,
                   ipc::SharedMemory section)
        : server_(server), gpu_(gpu), tracer_(gpu.tracer()), jobId_(jobId), frameIntervalMs_(request.frameIntervalMs),
          scene_(std::move(jobScene)), section_(std::move(section)) {}

    void run();

private:
    // Ended means the client already has its answer, a DONE or an error, so run returns without
    // sending more.
    enum class Outcome { Continue, Ended };

    double now() const { return msSince(start_); }
    void adoptJobScene(Scene scene);
    Outcome handleMessages();
    Outcome handleLoadMessage(const ipc::Message& message);
    void handleUpdate(const ipc::Message& message);
    void restart();
    void runPass();
    bool sendFrame(bool convergedNow);
    void finish();
    void fail(const std::exception& failure);

    Server& server_;
    Gpu& gpu_;
    PathTracer& tracer_;
    const uint64_t jobId_;
    const uint32_t frameIntervalMs_;
    Scene scene_;
    ipc::SharedMemory section_;
    uint32_t width_ = 0, height_ = 0;
    PtRenderParams params_;
    Clock::time_point start_ = Clock::now();

    // The request whose effect the frames show: the RNDR at first, later the last LOAD or UPDT
    // accepted.
    uint64_t changeId_ = 0;
    // Starts true, so the first turn restarts too and restarts_ counts the beginning of the job.
    bool restartPending_ = true;
    // The slot published last; starting at 1 sends the first frame to slot 0.
    uint32_t lastSlot_ = 1;
    uint32_t frames_ = 0, passes_ = 0, restarts_ = 0, estimates_ = 0;
    double gpuMs_ = 0, longestPassMs_ = 0, estimateGpuMs_ = 0;
    double lastFrameMs_ = kNeverMs;

    // Since the last restart.
    uint32_t spp_ = 0;
    double restartMs_ = 0;
    bool frameSent_ = false;
    bool converged_ = false;
    uint32_t endReason_ = ipc::kEndNone;
    double noise_ = -1.0;
    double lastEstimateMs_ = kNeverMs;
    double nextEstimateSpp_ = 0;
};

// Replaces everything derived from the job scene together, so size, camera and parameters stay in
// step. A scene without a camera gets a default one.
void InteractiveJob::adoptJobScene(Scene scene) {
    scene_ = std::move(scene);
    width_ = scene_.settings.width;
    height_ = scene_.settings.height;
    tracer_.setCamera(scene_.hasCamera ? scene_.camera : Camera{});
    params_ = renderParamsFromJob(scene_.settings);
}

void InteractiveJob::run() {
    adoptJobScene(std::move(scene_));
    tracer_.pollSpecialization();
    log("RNDR %llu interactive: %ux%u, %s, max depth %u; frames every pass for 1 s after a change, then every %u ms",
        (unsigned long long)jobId_, width_, height_, describeJob(params_).c_str(), params_.maxDepth, frameIntervalMs_);
    changeId_ = jobId_;
    // Taken again so the set-up above does not count as job time.
    start_ = Clock::now();
    server_.jobState_.exchange(ipc::kJobRendering);
    server_.currentRequestId_.exchange(jobId_);

    try {
        for (;;) {
            if (handleMessages() == Outcome::Ended) return;
            if (server_.isStopping()) return;  // the connection is going away: no DONE
            if (server_.isRequestStopped(jobId_)) {
                finish();
                return;
            }
            // A pipeline with a feature the image lacked (a new lobe) renders from its first pass.
            if (tracer_.adoptCoveringPipeline()) restartPending_ = true;
            // Must come before the converged test: clearing converged_ is what sets a finished
            // image rendering again.
            if (restartPending_) restart();
            if (converged_) {
                server_.jobState_.exchange(ipc::kJobIdle);  // no heartbeats while idle
                continue;
            }
            server_.jobState_.exchange(ipc::kJobRendering);
            runPass();  // a failed FRAM send stops the session, seen at the top of the loop
        }
    } catch (const std::exception& failure) {
        fail(failure);
    }
}

// Drains the queue before the next pass, so several waiting changes cost one restart and changeId_
// names the last accepted. It waits only when converged, which keeps an idle job from spinning
// without delaying a due pass.
InteractiveJob::Outcome InteractiveJob::handleMessages() {
    ipc::Message message;
    bool have =
        converged_ && !restartPending_ ? server_.waitMessage(message, kConvergedWaitMs) : server_.popMessage(message);
    while (have && !server_.isStopping()) {
        switch (message.header.type) {
        case ipc::kLoad:
            if (handleLoadMessage(message) == Outcome::Ended) return Outcome::Ended;
            break;
        case ipc::kUpdt: handleUpdate(message); break;
        default:
            // Any other request ends the job; the request loop handles it next.
            server_.requeueFront(std::move(message));
            finish();
            return Outcome::Ended;
        }
        have = server_.popMessage(message);
    }
    return Outcome::Continue;
}

InteractiveJob::Outcome InteractiveJob::handleLoadMessage(const ipc::Message& message) {
    server_.jobState_.exchange(ipc::kJobRendering);  // handleLoad puts this back after its own state
    if (handleLoad(server_, gpu_, message)) {
        restartPending_ = true;
        changeId_ = message.header.requestId;
    }
    server_.currentRequestId_.exchange(jobId_);
    // Without a scene there is nothing left to render, so the job ends with an error in place of a
    // DONE.
    if (!gpu_.loaded_) {
        server_.sendError(jobId_, ipc::kErrorNothingToUse,
                          "the interactive job ended: the scene is no longer loaded (send LOAD, then a new RNDR)",
                          false);
        server_.jobState_.exchange(ipc::kJobIdle);
        server_.currentRequestId_.exchange(0);
        return Outcome::Ended;
    }
    return Outcome::Continue;
}

// Swaps the job scene and leaves the loaded scene alone. The checks come before the job's members
// are touched, so a refused update is answered under its own id and the running image goes on.
void InteractiveJob::handleUpdate(const ipc::Message& message) {
    const uint64_t id = message.header.requestId;
    const ipc::UpdateMessage update = ipc::readUpdateRequest(message);
    if (!update.sizesValid || update.request.jobId != jobId_) {
        server_.sendError(id, ipc::kErrorBadMessage, "bad UPDT message (sizes / job id)", false);
        return;
    }
    try {
        Scene job =
            parseJobStream(update.jobStream.data(), update.jobStream.size(), "UPDT job stream", "UPDT job stream");
        const ipc::UpdateRequest& request = update.request;
        if (request.width != job.settings.width || request.height != job.settings.height)
            throwError("UPDT size differs from its SETT");
        checkRenderSize(gpu_.context(), request.width, request.height);
        // A section fits one image size, so only a new size needs a new section; at the same size
        // the one named in the request is not opened.
        if (request.width != width_ || request.height != height_) {
            if (request.sectionBytes == 0 ||
                request.sectionBytes < ipc::frameSectionBytes(request.width, request.height))
                throwError("UPDT with a new size needs a new frame section");
            // Opened and checked as a local, so a throw leaves section_ in use.
            ipc::SharedMemory section;
            std::string error;
            if (!section.open(update.sectionName, request.sectionBytes, true, error)) throwError(error);
            if (!section.checkFrameHeader(request.width, request.height, error)) throwError(error);
            section_ = std::move(section);  // the old section closes here
        }
        adoptJobScene(std::move(job));
        restartPending_ = true;
        changeId_ = id;
    } catch (const std::exception& failure) {
        server_.sendError(id, ipc::kErrorRenderFailed, std::string("job update failed: ") + failure.what(), false);
    }
}

// Resets what belongs to one accumulation; the job's totals and lastFrameMs_ carry on.
void InteractiveJob::restart() {
    spp_ = 0;
    converged_ = false;
    endReason_ = ipc::kEndNone;
    noise_ = -1.0;
    lastEstimateMs_ = kNeverMs;
    nextEstimateSpp_ = 0;
    restarts_ += 1;
    restartMs_ = now();
    frameSent_ = false;
    restartPending_ = false;
}

void InteractiveJob::runPass() {
    // Measured before the pass: one begun at 990 ms still counts as young, and its frame is shown,
    // even if it ends after 1000 ms.
    const double young = now() - restartMs_;
    params_.passBudgetMs = young < kYoungImageMs ? kYoungPassBudgetMs : kPassBudgetMs;
    double passMs = 0;
    // The tracer gets the samples done and those left, 240 and 16 for a target of 256, and returns
    // how many it added.
    spp_ += tracer_.runTimedPass(params_, spp_, params_.spp - spp_, passMs);
    passes_ += 1;
    gpuMs_ += passMs;
    longestPassMs_ = std::max(longestPassMs_, passMs);
    countPass();

    const double t = now() - restartMs_;
    // The first limit met in this order gives the end reason; a time limit or noise threshold of 0
    // is off.
    if (spp_ >= params_.spp) {
        converged_ = true;
        endReason_ = ipc::kEndMaxSamples;
    } else if (params_.timeLimitMs > 0 && params_.timeLimitMs <= t) {
        converged_ = true;
        endReason_ = ipc::kEndTimeLimit;
    } else if (params_.noiseThreshold > 0 && spp_ >= kNoiseMinSpp) {
        const double sinceEstimate = t - lastEstimateMs_;
        // Due when the predicted sample count is reached and 20 ms have passed, or after the
        // larger of 250 ms and a tenth of the image's age, which is 1000 ms at 10 s. After a
        // restart the first estimate comes as soon as there are 16 samples.
        if ((nextEstimateSpp_ <= spp_ && sinceEstimate >= kNoiseMinIntervalMs) ||
            sinceEstimate >= std::max(kNoiseRegularIntervalMs, 0.1 * t)) {
            const NoiseEstimate estimate = tracer_.estimateNoise(params_);
            const double m = estimate.metric;
            // Read after the estimate, so its own duration does not shorten the next gap.
            lastEstimateMs_ = now() - restartMs_;
            // Noise falls with the square root of the sample count, so halving it takes four times
            // the samples. A metric of 0.04 against a threshold of 0.02 at 100 samples gives 4 *
            // 100 * 0.9 = 360, a little before the predicted point. A metric of 0 or less waits
            // for twice the samples.
            nextEstimateSpp_ = m > 0 && params_.noiseThreshold > 0
                                   ? std::pow(m / params_.noiseThreshold, 2.0) * spp_ * 0.9
                                   : 2.0 * spp_;
            estimates_ += 1;
            estimateGpuMs_ += estimate.gpuMs;
            noise_ = m;
            if (m >= 0 && m <= params_.noiseThreshold) {
                converged_ = true;
                endReason_ = ipc::kEndNoiseThreshold;
            }
        }
    }
    if (converged_) {
        // Idle before the client sees the converged frame: no heartbeat may follow it.
        server_.jobState_.exchange(ipc::kJobIdle);
        log("interactive accumulation converged: %u spp in %.0f ms (%s, noise %.4g)", spp_, t,
            kStopReasonLogNames[endReason_], noise_);
    }
    // The converged frame has to go out here whatever the interval says, since no later pass would
    // send it.
    if (!frameSent_ || young < kYoungImageMs || converged_ || now() - lastFrameMs_ >= frameIntervalMs_) {
        sendFrame(converged_);
    }
}

// Fills a slot, publishes it and only then sends the notice, which carries the sequence that
// publishing returned. The counters move only after a successful send.
bool InteractiveJob::sendFrame(bool convergedNow) {
    // Flips between 0 and 1, so the frame published last stays intact while this one is written.
    const uint32_t slot = lastSlot_ ^ 1u;
    const double frameMs = now();
    section_.beginSlotWrite(slot);
    tracer_.readAccumInto(section_.framePixels(slot, width_, height_), width_, height_);
    ipc::FrameNotice notice;
    notice.sequence = section_.publishSlot(slot, spp_);
    lastSlot_ = slot;
    notice.slot = slot;
    notice.samplesPerPixel = spp_;
    notice.targetSamplesPerPixel = params_.spp;
    notice.passes = passes_;
    notice.msSinceJobStart = now();
    notice.reflectsRequestId = changeId_;
    notice.converged = convergedNow ? 1 : 0;
    notice.msSinceRestart = now() - restartMs_;
    notice.noiseEstimate = float(noise_);
    notice.endReason = convergedNow ? endReason_ : ipc::kEndNone;
    if (!server_.sendMessage(ipc::kFram, jobId_, &notice, sizeof notice)) return false;
    frames_ += 1;
    lastFrameMs_ = frameMs;
    frameSent_ = true;
    return true;
}

// Ends the job with a last image and its totals, after a stop or when another request takes over.
void InteractiveJob::finish() {
    const uint32_t slot = lastSlot_ ^ 1u;
    section_.beginSlotWrite(slot);
    float* pixels = section_.framePixels(slot, width_, height_);
    // A job ended before its first pass has no samples to read, so the slot is zeroed rather than
    // published with old contents. A pixel is four floats, 16 bytes.
    if (spp_ > 0) tracer_.readAccumInto(pixels, width_, height_);
    else std::memset(pixels, 0, size_t(width_) * height_ * 16);
    ipc::DoneReport done;
    done.sequence = section_.publishSlot(slot, spp_);
    done.stopped = 1;
    done.slot = slot;
    done.samplesPerPixel = spp_;
    done.passes = passes_;
    done.gpuMs = gpuMs_;
    done.longestPassGpuMs = longestPassMs_;
    done.wallMs = now();
    done.doneMs = done.wallMs;
    done.noiseEstimate = noise_;
    // Used for a converged image too; its own reason went out with the converged FRAM.
    done.endReason = ipc::kEndStopped;
    done.noiseEstimates = estimates_;
    done.noiseGpuMs = estimateGpuMs_;
    log("RNDR %llu interactive ended: %u restart(s), %u pass(es), %u frame(s), GPU %.1f ms (max pass %.2f ms), %.1f s",
        (unsigned long long)jobId_, restarts_, passes_, frames_, gpuMs_, longestPassMs_, now() / 1000.0);
    logVram(gpu_.context(), "at the end of the interactive job");
    // Cleared before DONE goes out, so a client that has it no longer finds this job active.
    server_.jobState_.exchange(ipc::kJobIdle);
    server_.currentRequestId_.exchange(0);
    server_.sendMessage(ipc::kDone, jobId_, &done, sizeof done);
}

// No DONE follows. A device error also asks the server to exit, once the message has been handed
// over; other failures end only this job.
void InteractiveJob::fail(const std::exception& failure) {
    server_.jobState_.exchange(ipc::kJobIdle);
    server_.currentRequestId_.exchange(0);
    if (isDeviceError(failure)) {
        server_.sendError(jobId_, ipc::kErrorGpuFailure,
                          gpuFailureText("interactive render failed", failure, gpu_.name()), true);
        server_.requestExit(kExitDeviceLost);
    } else {
        server_.sendError(jobId_, ipc::kErrorRenderFailed,
                          gpuFailureText("interactive render failed", failure, gpu_.name()), false);
    }
}

}  // namespace

// Returns when the job has ended; the scene and the section are moved in and go away with it.
void runInteractive(Server& server, Gpu& gpu, uint64_t jobId, const ipc::RenderRequest& request, Scene jobScene,
                    ipc::SharedMemory section) {
    InteractiveJob job(server, gpu, jobId, request, std::move(jobScene), std::move(section));
    job.run();
}

}  // namespace quorin::server
