// The working half of an interactive session, on the host's interactive-render thread: short
// update steps that take the noted changes, have them translated on the main thread, bring the
// shared render server up to date with whole scenes or deltas and the job settings, pump the
// interactive job and present its newest frame.

#include <cmath>
#include <exception>
#include <thread>

#include "common/scene/qsn_writer.h"
#include "common/utf8.h"
#include "ipc/scene_fingerprint.h"
#include "max/core/alerts.h"
#include "max/core/output_folder.h"
#include "max/core/plugin_log.h"
#include "max/ipr/interactive_session.h"
#include "max/ipr/live_scene.h"
#include "max/server/scene_programs.h"
#include "max/server/shared_server.h"
#include "max/vfb/vfb_frame.h"

namespace quorin::max::ipr {

namespace {

// The limit is tested after an update has run, so a step can overrun it by the length of its last
// update.
constexpr double kStepBudgetMs = 250;
constexpr int kWakeWaitMs = 5;
// After this wait the update gives up and a later one tries again, so a busy shared server does
// not stall the render thread.
constexpr int kServerLockMs = 30;
constexpr uint32_t kPumpWaitMs = 15;
constexpr double kPumpBudgetMs = 60;
constexpr double kSlowStepMs = 60;
constexpr uint32_t kFrameIntervalMs = 250;
constexpr uint32_t kStopJobMs = 2000;
constexpr int kLossesBeforeStop = 3;
// Compared with a greater-than, so the third refusal in a row starts the hold. A later change sets
// the count back to 2, and one more refusal then holds again.
constexpr int kRefusalsBeforeHold = 2;

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The session's frame as the host's frame buffer reads it: RGB with non-finite values as 0,
// alpha 1, the whole frame as the region.
class FrameReader final : public MaxSDK::RenderingAPI::IFrameBufferReader {
public:
    FrameReader(const std::vector<float>& rgba, uint32_t width, uint32_t height)
        : rgba_(rgba), width_(width), height_(height) {}
    bool GetPixelLine(unsigned y, unsigned x, unsigned count, BMM_Color_fl* pixels) override {
        // Testing x first keeps width_ - x from wrapping, and comparing count with what is left of
        // the row avoids the sum x + count, which could overflow. With width 100 and x 90, a count
        // of 10 passes and 11 is refused.
        if (y >= height_ || x > width_ || count > width_ - x || !pixels) return false;
        const float* row = rgba_.data() + (size_t(y) * width_ + x) * 4;
        const auto finite = [](float v) { return std::isfinite(v) ? v : 0.0f; };
        for (unsigned i = 0; i < count; ++i)
            pixels[i] = {finite(row[4 * i]), finite(row[4 * i + 1]), finite(row[4 * i + 2]), 1.0f};
        return true;
    }
    IPoint2 GetResolution() const override { return {int(width_), int(height_)}; }
    // The corners are inclusive: a frame of 1920 by 1080 gives 0, 0, 1919, 1079.
    Box2 GetRegion() const override { return {0, 0, int(width_) - 1, int(height_) - 1}; }

private:
    // A reference, so the pixels must outlive the reader and keep their size. Both present methods
    // create the reader just around their ProcessFrameBuffer call.
    const std::vector<float>& rgba_;
    uint32_t width_, height_;
};

// Holds the interactive server's lock that the step took, until the step lets it go or ends,
// whatever the road out.
class HeldServerLock {
public:
    // Takes over a lock that is already held and does not lock by itself: tryLockFor must have
    // succeeded first.
    explicit HeldServerLock(InteractiveServer& server) : server_(&server) {}
    ~HeldServerLock() { release(); }
    HeldServerLock(const HeldServerLock&) = delete;
    HeldServerLock& operator=(const HeldServerLock&) = delete;
    // Clearing the pointer makes a second call do nothing, so an early release followed by the
    // destructor unlocks once.
    void release() {
        if (server_) server_->unlock();
        server_ = nullptr;
    }

private:
    InteractiveServer* server_;
};

}  // namespace

// Carries a call of translateChangesOnMainThread over to the main thread. The changes travel in
// through setJobDirty and the outcome comes back in session members such as translationOk_, so the
// job needs nothing but the session.
class QuorinInteractiveSession::TranslationJob final : public MaxSDK::RenderingAPI::IRenderingProcess::IMainThreadJob {
public:
    explicit TranslationJob(QuorinInteractiveSession& session) : session_(session) {}
    void ExecuteMainThreadJob() override { session_.translateChangesOnMainThread(); }

private:
    QuorinInteractiveSession& session_;
};

// Repeats updateOnce until the session ends, the update reports done, the time changes or the
// budget is spent. False comes from an update that gave up or from an exception; a normal end and
// a translation the host would not run still return true.
bool QuorinInteractiveSession::UpdateSession(TimeValue t, bool& done) {
    try {
        const double start = nowMs();
        // The time t is fixed for this call. If the count moves while the loop runs, further
        // updates would work for an old time, so the loop ends and the host calls again with the
        // new one.
        const int count = timeChangeCount_;
        for (;;) {
            if (!updateOnce(t, done)) return false;
            if (terminating_ || stopped_ || done || timeChangeCount_ != count) return true;
            if (nowMs() - start > kStepBudgetMs) return true;
            waitForWake(kWakeWaitMs);
        }
    } catch (const std::exception& e) {
        logSessionLine(std::string("ERROR: ") + e.what());
        postMessage(context_, 3, L"ActiveShade: " + toWide(e.what()));
    } catch (...) {
        logSessionLine("ERROR: unknown exception");
        postMessage(context_, 3, L"ActiveShade: unknown exception");
    }
    // By now unwinding has run the destructor of HeldServerLock, so an exception in the middle of
    // an exchange does not leave the server locked.
    done = true;
    return false;
}

// Replaces the whole record, so no request id or time from an earlier measurement remains in the
// new one.
void QuorinInteractiveSession::resetLatency(const std::string& reason, double notifyMs, double pickedUpMs) {
    latency_ = LatencyRecord();
    latency_.reason = reason;
    latency_.notifyMs = notifyMs;
    latency_.pickedUpMs = pickedUpMs;
    latencyActive_ = true;
}

// One update step as it went: what it brought and where its time went (for the slow-step line).
struct QuorinInteractiveSession::UpdateStep {
    double startMs = 0;
    double gapMs = 0;  // since the previous step's end
    double jobMs = 0, lockMs = 0, sendMs = 0, pumpMs = 0;
    bool showEmpty = false;  // the job ended for want of anything renderable
    bool frameRead = false;
};

// One pass: take the noted changes, translate them, exchange with the server under its lock,
// present, then do the bookkeeping. Translated changes stay in the live scene and in pending_
// until they are sent, so a pass that ends early leaves them for the next.
bool QuorinInteractiveSession::updateOnce(TimeValue t, bool& done) {
    done = false;
    if (terminating_ || stopped_) {
        // A short rest, so that a host that goes on calling an ended session does not spin.
        sleepMs(20);
        done = true;
        return !stopped_;
    }
    Dirty d = takeDirty();
    if (t != lastStepTime_) noteTimeStep(t, d);
    // Runs after noteTimeStep, which marks the scene as changed, so a new time also ends a hold.
    if (!d.empty() && holding_) {
        holding_ = false;
        refusalCount_ = kRefusalsBeforeHold;
        logSessionLine("a change in the scene: trying the refused scene once more");
    }
    UpdateStep step;
    step.startMs = nowMs();
    // The first update has no predecessor and reports a gap of 0 instead of the whole clock value.
    step.gapMs = lastStepEndMs_ > 0 ? step.startMs - lastStepEndMs_ : 0;
    if (!takeChanges(t, std::move(d), step)) {
        // Leaves the loop in UpdateSession at once and gives control back to the host, which may
        // need it before it can run the job. The changes are back in pendingDirty_.
        done = true;
        return true;
    }

    InteractiveServer& server = interactiveServer();
    const double lockStart = nowMs();
    if (!server.tryLockFor(kServerLockMs)) return true;
    step.lockMs = nowMs() - lockStart;
    const double pumpStart = nowMs();
    if (!exchangeWithServer(server, step)) return false;
    // The send is timed inside the exchange and taken off here. What remains also holds the stop
    // of a job and the short sleep taken when no job runs.
    step.pumpMs = nowMs() - pumpStart - step.sendMs;

    const double presentStart = nowMs();
    // The server's lock went with the return of exchangeWithServer, so slow work in the host's
    // frame buffer does not keep other users from the server.
    presentStepFrame(t, step);
    endStep(step, presentStart);
    noteUpToDate();
    return true;
}

// Another time shows another scene: all of it is translated again.
void QuorinInteractiveSession::noteTimeStep(TimeValue t, Dirty& d) {
    lastStepTime_ = t;
    d.scene = true;
    // Meshes cached for the previous time must not stand in for those of the new one.
    translationState_.meshCache.clear();
    // A negative value means that no notice came before. An earlier notice keeps its stamp, so the
    // latency counts from the first cause.
    if (d.firstNotifyMs < 0) d.firstNotifyMs = nowMs();
    appendReason(d.reason, "time");
}

// Pure moves apply here; any other change is translated on the main thread. False when the host
// would not run that translation now.
bool QuorinInteractiveSession::takeChanges(TimeValue t, Dirty d, UpdateStep& step) {
    const bool pureMoves = !d.scene && !d.lights && !d.view && d.movedNodes.empty() && d.geometryNodes.empty() &&
                           !d.movedInstances.empty();
    if (pureMoves) {
        applyMovedInstances(d.movedInstances);
        noteLatency(d.reason, d.firstNotifyMs, step.startMs);
        latency_.translatedMs = nowMs();
        return true;
    }
    if (d.empty()) return true;
    applyMovedInstances(d.movedInstances);
    // The next line moves d into the job's data. This copy is what can be put back if the host
    // refuses the job.
    Dirty handedOver = d;
    setJobDirty(std::move(d), t);
    // The job lives on this stack frame and its results are read right below, so the code relies
    // on RunJobFromMainThread returning only once the job has run.
    TranslationJob job(*this);
    const double jobStart = nowMs();
    if (!context_.GetRenderingProcess().RunJobFromMainThread(job)) {
        // The host is ending the session or would not run the job now: keep the changes for
        // a later step instead of dropping them.
        std::lock_guard lock(mutex_);
        // New notices may have arrived since takeDirty, so the old changes are merged with them
        // under the mutex instead of replacing them.
        mergeBack(pendingDirty_, std::move(handedOver));
        upToDate_ = false;
        return false;
    }
    step.jobMs = nowMs() - jobStart;
    if (!translationOk_) {
        logSessionLine("translation failed: " + toUtf8(translationError_));
        postMessage(context_, 2, L"ActiveShade: " + translationError_);
        // Requested once: endInteractiveJob sets nothingRenderableShown_, so further translations
        // of a still empty scene do not end the job again.
        if (nothingRenderable_ && !nothingRenderableShown_) endJobRequested_ = true;
    } else if (nothingRenderableShown_) {
        nothingRenderableShown_ = false;
        logSessionLine("renderable geometry again: ActiveShade resumes");
    }
    noteLatency(jobDirty_.reason, jobDirty_.firstNotifyMs, step.startMs);
    latency_.translatedMs = nowMs();
    // Summed over all changes that join one measurement, while translatedMs keeps the end of the
    // last translation.
    latency_.translationMs += translationMs_;
    return true;
}

// A change joins the change being measured, or starts a measurement of its own.
void QuorinInteractiveSession::noteLatency(const std::string& reason, double firstNotifyMs, double stepStartMs) {
    // The first change's notify time stays, so the latency covers the longest wait. Two time
    // changes before a send read "time+time".
    if (latencyActive_) latency_.reason += "+" + reason;
    else resetLatency(reason, firstNotifyMs, stepStartMs);
}

// With the server's lock taken: ends the job when nothing is renderable, brings the server up to
// date and pumps the job. False when the session gave up.
bool QuorinInteractiveSession::exchangeWithServer(InteractiveServer& server, UpdateStep& step) {
    HeldServerLock lock(server);
    if (endJobRequested_) {
        endInteractiveJob();
        step.showEmpty = true;
    }
    // An empty scene is not sent. A successful translation clears nothingRenderableShown_ in
    // takeChanges, earlier in the same update, so sending resumes without another round.
    if (liveScenePresent_ && !nothingRenderableShown_ && !sendStepScene(step)) return false;
    if (server.jobId() == 0) {
        // Let go before the sleep, so that others can use the server while this session has no job
        // on it.
        lock.release();
        sleepMs(15);
        return true;
    }
    return pumpInteractiveJob(server, step);
}

// False when the send failed for good and the session gave up.
bool QuorinInteractiveSession::sendStepScene(UpdateStep& step) {
    const double sendStart = nowMs();
    std::string error;
    const bool sent = sendSceneToServer(error);
    step.sendMs = nowMs() - sendStart;
    if (sent) return true;
    logSessionLine("ERROR: " + error);
    // A failed send that did not stop the session has set needWholeLoad_, so a later update tries
    // again with the whole scene. This update still pumps a job that is running.
    if (!stopped_) return true;
    postMessage(context_, 3, L"ActiveShade: " + toWide(error));
    return false;
}

// Pumps the job until the frame awaited arrives, something needs the step's attention or the
// pump's budget is spent. False when the server failed too often.
bool QuorinInteractiveSession::pumpInteractiveJob(InteractiveServer& server, UpdateStep& step) {
    const auto log = [this](const std::string& line, bool flagged) { onInteractiveServerLine(line, flagged); };
    const double loopStart = nowMs();
    for (;;) {
        std::string error;
        if (server.pumpInteractive(poll_, kPumpWaitMs, log, error)) {
            if (takePoll()) step.frameRead = true;
        } else if (!noteServerLoss(error)) {
            return false;
        }
        const bool waiting = changesWaiting();
        // Each of these needs work outside the pump: an end, a whole load, a rest or a
        // translation. Going on would only delay it.
        if (stopped_ || needWholeLoad_ || holding_ || waiting) return true;
        // Request ids grow, so a frame that reflects the awaited request or a later one will do.
        // While 12 is awaited, a frame for 11 keeps the loop going.
        if (server.jobId() == 0 || frameRequestId_ >= awaitedRequestId_) return true;
        if (nowMs() - loopStart > kPumpBudgetMs) return true;
    }
}

// The refusals, the applied loads and the newest frame of one poll; true when a frame came.
bool QuorinInteractiveSession::takePoll() {
    for (const ServerPoll::Failure& failure : poll_.errors) {
        logSessionLine(formatString("EROR request %llu code %u: %s", (unsigned long long)failure.requestId,
                                    failure.code, failure.text.c_str()));
        // After any refusal, a delta's included, the session no longer counts on the server's
        // scene and sends all of it. Only a refusal of the last whole load counts towards the
        // hold.
        needWholeLoad_ = true;
        if (lastWholeLoadRequest_ != 0 && failure.requestId == lastWholeLoadRequest_) handleRefusedScene(failure.text);
    }
    for (const ServerPoll::Load& load : poll_.loads) {
        logSessionLine(formatString("LDED request %llu: apply %.1f ms, update %.1f ms, refits %u, bits 0x%x",
                                    (unsigned long long)load.requestId, load.stats.deltaParseMs,
                                    load.stats.deltaApplyMs, load.stats.refittedMeshes, load.stats.changeBits));
        // The count is cleared when the server reports the load as applied, not when it was sent,
        // since a sent scene can still be refused.
        if (load.requestId == lastWholeLoadRequest_) refusalCount_ = 0;
    }
    if (!poll_.frameReady) return false;
    // Swapping avoids copying the image and leaves the old buffer with the poll.
    frame_.swap(poll_.pixels);
    frameWidth_ = poll_.width;
    frameHeight_ = poll_.height;
    // The newest request whose effect the image shows. The tests for outdated frames and the
    // latency records compare with this id.
    frameRequestId_ = poll_.notice.reflectsRequestId;
    frameFinal_ = poll_.notice.converged != 0;
    frameSpp_ = poll_.notice.samplesPerPixel;
    frameTargetSpp_ = poll_.notice.targetSamplesPerPixel;
    frameNoise_ = poll_.notice.noiseEstimate;
    frameEndReason_ = poll_.notice.endReason;
    frameMsSinceChange_ = poll_.notice.msSinceRestart;
    frameReadMs_ = nowMs();
    return true;
}

// The server is restarted with the next send; after a few losses the session stops. False then.
bool QuorinInteractiveSession::noteServerLoss(const std::string& error) {
    logSessionLine("server lost: " + error);
    postMessage(context_, 2, L"ActiveShade: the render server failed (" + toWide(error) + L"); restarting it.");
    // A restarted server holds no scene that a delta could build on.
    needWholeLoad_ = true;
    if (++serverLossCount_ <= kLossesBeforeStop) return true;
    stopped_ = true;
    postMessage(context_, 3, L"ActiveShade stopped: the render server failed 3 times.");
    return false;
}

bool QuorinInteractiveSession::changesWaiting() {
    std::lock_guard lock(mutex_);
    return !pendingDirty_.empty();
}

void QuorinInteractiveSession::presentStepFrame(TimeValue t, const UpdateStep& step) {
    // The empty image takes precedence, and while nothing is renderable a late frame of the ended
    // job must not cover it.
    if (step.showEmpty) {
        presentEmptyFrame(t);
    } else if (step.frameRead && !nothingRenderableShown_) {
        if (isVfbIpr_) presentIprFrame();
        else presentFrame(t);
    }
}

void QuorinInteractiveSession::endStep(const UpdateStep& step, double presentStartMs) {
    const double stepEnd = nowMs();
    lastStepEndMs_ = stepEnd;
    // The gap shows time lost outside this code, the length shows time lost in the update itself.
    // Either one alone is enough for the line.
    if (step.gapMs > kSlowStepMs || stepEnd - step.startMs > kSlowStepMs)
        logSessionLine(
            formatString("slow update: gap before %.1f ms; job %.1f, lock %.1f, send %.1f, poll %.1f, "
                         "present %.1f ms",
                         step.gapMs, step.jobMs, step.lockMs, step.sendMs, step.pumpMs, stepEnd - presentStartMs));
}

// Up to date when nothing waits to be sent or measured; a session with nothing left to do rests.
void QuorinInteractiveSession::noteUpToDate() {
    const bool waiting = changesWaiting();
    // A hold or an empty scene counts as up to date even with changes unsent, because nothing more
    // happens before the next change.
    const bool upToDate = holding_ || nothingRenderableShown_ ||
                          (!waiting && !latencyActive_ && pendingLatency_.empty() && pending_.empty() &&
                           !pending_.jobChanged && !needWholeLoad_);
    upToDate_ = upToDate;
    if (upToDate && (frameFinal_ || holding_ || nothingRenderableShown_)) sleepMs(5);
}

// Works in a fixed order: server, scene, job, since the job renders the loaded scene. Every failed
// load, start or update sets needWholeLoad_, so the next try begins from the whole scene. The last
// request sent becomes the awaited one.
bool QuorinInteractiveSession::sendSceneToServer(std::string& error) {
    if (holding_) return true;
    InteractiveServer& server = interactiveServer();
    if (!server.runsWith(testFault_)) {
        needWholeLoad_ = true;
        std::wstring wideError;
        if (!server.acquire(serverPathToRun(settings_).path, settings_.render_device, wideError)) {
            error = toUtf8(wideError);
            stopped_ = true;
            if (isNoGpuMessage(error)) queueAlert(L"gpu", wideError);
            return false;
        }
        logSessionLine(
            formatString("server pid %lu on %s", (unsigned long)server.serverPid(), server.gpuName().c_str()));
    }
    if (!liveScene_.hasCamera || liveScene_.instances.empty()) return true;

    const std::string baseFolder = toUtf8(outputFolder());
    uint64_t awaited = 0;
    // A delta fits only the exact scene it was built against. If the server has no scene, or one
    // with another id, the whole scene goes out.
    if (needWholeLoad_ || server.sentSceneId() == 0 || server.sentSceneId() != liveSceneId_) {
        if (!sendWholeScene(error)) {
            needWholeLoad_ = true;
            return false;
        }
        awaited = lastWholeLoadRequest_;
    } else if (!pending_.empty()) {
        const SceneDelta delta = buildDelta(liveScene_, pending_);
        const std::vector<uint8_t> bytes = serializeDelta(delta);
        // The id mixes in the id of the scene being changed, so the same delta bytes on two
        // different scenes are told apart.
        const uint64_t id = ipc::deltaFingerprint(bytes, server.sentSceneId());
        const uint64_t request = server.sendLoad(bytes, id, baseFolder, 1, error);
        if (request == 0) {
            needWholeLoad_ = true;
            return false;
        }
        const auto& c = pending_.changed;
        const auto& r = pending_.removed;
        logSessionLine(
            formatString("LOAD %llu: delta %zu bytes: %zu meshes, %zu instances, %zu materials, %zu textures, "
                         "%zu lights%s%s, deletes %zu/%zu/%zu/%zu/%zu",
                         (unsigned long long)request, bytes.size(), c[0].size(), c[1].size(), c[2].size(), c[3].size(),
                         c[4].size(), pending_.environmentChanged ? ", environment" : "",
                         pending_.colourChanged ? ", colour" : "", r[0].size(), r[1].size(), r[2].size(), r[3].size(),
                         r[4].size()));
        liveSceneId_ = id;
        // Only the scene part is done with; jobChanged is still read below and cleared once the
        // job has the new settings.
        pending_.clearSceneChanges();
        if (latencyActive_) latency_.requestId = request;
        awaited = request;
    }

    const std::vector<uint8_t> jobStream = serializeScene(liveScene_, kJobStream);
    if (server.jobId() == 0) {
        const uint64_t job = server.startInteractive(jobStream, outputWidth_, outputHeight_, kFrameIntervalMs, error);
        if (job == 0) {
            needWholeLoad_ = true;
            return false;
        }
        logSessionLine(
            formatString("RNDR %llu: interactive job %ux%u", (unsigned long long)job, outputWidth_, outputHeight_));
        lastJobStream_ = jobStream;
        pending_.jobChanged = false;
        // Makes the new job's first frame count as new, so the present interval does not hold it
        // back.
        lastPresentedRequestId_ = 0;
        // A job that starts without a change being measured is timed under a reason of its own.
        if (!latencyActive_) {
            resetLatency("resume", nowMs(), 0);
            latency_.translatedMs = latency_.notifyMs;
        }
        awaited = job;
    } else if (pending_.jobChanged) {
        const uint64_t request = server.updateInteractive(jobStream, outputWidth_, outputHeight_, error);
        if (request == 0) {
            needWholeLoad_ = true;
            return false;
        }
        lastJobStream_ = jobStream;
        pending_.jobChanged = false;
        awaited = request;
    } else if (awaited == 0) {
        // Nothing was sent, so no frame will answer this change. Left active, the measurement
        // would keep noteUpToDate from reporting up to date.
        if (latencyActive_ && !needWholeLoad_) latencyActive_ = false;  // nothing to measure
        return true;
    }
    awaitedRequestId_ = awaited;
    if (latencyActive_) {
        latency_.requestId = awaited;
        latency_.sentMs = nowMs();
        pendingLatency_.push_back(latency_);
        // The next frame in presentFrame then announces a new rendering to the host.
        renderingStarted_ = false;
        latencyActive_ = false;
    }
    return true;
}

bool QuorinInteractiveSession::sendWholeScene(std::string& error) {
    InteractiveServer& server = interactiveServer();
    uint64_t commitOffset = 0;
    const std::vector<uint8_t> bytes = serializeScene(liveScene_, kSceneStream, &commitOffset);
    const std::string baseFolder = toUtf8(outputFolder());
    const uint64_t id = server.sceneFingerprint(bytes, commitOffset, liveScene_, baseFolder);
    const uint64_t request = server.sendLoad(bytes, id, baseFolder, 0, error);
    if (request == 0) {
        // A load that fails on sending counts as a refusal, like one the server reports later
        // through takePoll.
        handleRefusedScene(error);
        return false;
    }
    lastWholeLoadRequest_ = request;
    liveSceneId_ = id;
    // The whole scene already contains the waiting changes. Sending them again as a delta would
    // apply them twice.
    pending_ = PendingChanges();
    pending_.jobChanged = true;  // the job stream follows every whole scene
    needWholeLoad_ = false;
    if (latencyActive_) latency_.requestId = request;
    logSessionLine(formatString("LOAD %llu: whole scene (%.2f MiB, %zu instances, %zu meshes)",
                                (unsigned long long)request, double(bytes.size()) / 1048576.0,
                                liveScene_.instances.size(), liveScene_.meshes.size()));
    return true;
}

void QuorinInteractiveSession::handleRefusedScene(const std::string& text) {
    ++refusalCount_;
    logSessionLine(formatString("the whole scene was refused (%d in a row): %s", refusalCount_, text.c_str()));
    // Testing holding_ limits the message to one for each hold.
    if (refusalCount_ > kRefusalsBeforeHold && !holding_) {
        holding_ = true;
        postMessage(context_, 3,
                    L"ActiveShade: the render server refused the scene " + std::to_wstring(refusalCount_) +
                        L" times (" + toWide(text) +
                        L"). ActiveShade waits for the next change in the scene before trying again.");
        logSessionLine("holding: no more scene sends until the next change in the scene");
    }
}

// Talks to the server, so the caller must hold its lock, as exchangeWithServer does. A failed stop
// is only logged, and the session shows the empty image all the same.
void QuorinInteractiveSession::endInteractiveJob() {
    nothingRenderableShown_ = true;
    endJobRequested_ = false;
    InteractiveServer& server = interactiveServer();
    if (server.jobId() != 0) {
        std::string error;
        if (!server.stopInteractive(kStopJobMs, error)) logSessionLine("end of the interactive job: " + error);
    }
    // No frame will come for these requests, so their records would stay for good.
    pendingLatency_.clear();
    latencyActive_ = false;
    logSessionLine("nothing renderable: the interactive job ended, the image is cleared");
}

void QuorinInteractiveSession::presentFrame(TimeValue t) {
    if (frame_.empty() || frameWidth_ != outputWidth_ || frameHeight_ != outputHeight_) return;
    // The frame still shows the scene before the last change sent, so it is dropped.
    if (frameRequestId_ < awaitedRequestId_) return;
    // Repeated frames of one request wait four times the average cost, so presenting takes about a
    // fifth of the time: a cost of 40 ms gives 160 ms, one of 10 ms the minimum of 100 ms. A new
    // request's first frame and a final frame do not wait.
    const double interval = std::max(4 * presentCostMs_, 100.0);
    if (frameRequestId_ == lastPresentedRequestId_ && !frameFinal_ && nowMs() - lastPresentMs_ < interval) return;
    const double t0 = nowMs();
    if (auto* frameBuffer = context_.GetMainFrameBufferProcessor()) {
        FrameReader reader(frame_, frameWidth_, frameHeight_);
        frameBuffer->ProcessFrameBuffer(frameBufferFlag_, t, reader);
    }
    const double t1 = nowMs();
    context_.UpdateBitmapDisplay();
    const double t2 = nowMs();
    lastPresentMs_ = t2;
    // A moving average, so one slow present does not set the pace alone: 20 ms before and 50 ms
    // now give 15 + 14 = 29 ms.
    presentCostMs_ = 0.3 * (t2 - t0) + 0.7 * presentCostMs_;
    processMs_ = t1 - t0;
    updateDisplayMs_ = t2 - t1;
    readToPresentMs_ = t0 - frameReadMs_;
    lastPresentedRequestId_ = frameRequestId_;
    reportLatency(t2);
    auto& process = context_.GetRenderingProcess();
    if (!renderingStarted_) {
        process.RenderingStarted();
        renderingStarted_ = true;
    }
    // The count is capped at the target. A target of 0 is reported as 0 of 1, which keeps the
    // total above zero.
    process.SetRenderingProgress(std::min(frameSpp_, frameTargetSpp_), frameTargetSpp_ ? frameTargetSpp_ : 1,
                                 MaxSDK::RenderingAPI::IRenderingProcess::ProgressType::Rendering);
    if (frameFinal_) {
        process.RenderingFinished();
        renderingStarted_ = false;
        reportConvergence();
    }
}

void QuorinInteractiveSession::presentIprFrame() {
    if (frame_.empty() || frameWidth_ != outputWidth_ || frameHeight_ != outputHeight_) return;
    if (frameRequestId_ < awaitedRequestId_) return;
    // Submitting has a short fixed interval here instead of the cost-based one in presentFrame.
    if (frameRequestId_ == lastPresentedRequestId_ && !frameFinal_ && nowMs() - lastPresentMs_ < 16) return;
    vfb::VfbFrameInfo info;
    info.samples = frameSpp_;
    info.targetSamples = frameTargetSpp_;
    info.noise = frameNoise_;
    info.noiseThreshold = liveScene_.settings.noiseThreshold;
    info.stopReason = frameFinal_ ? frameEndReason_ : 0;
    info.converged = frameFinal_;
    info.elapsedMs = frameMsSinceChange_;
    info.iprFrame = true;
    const JobSettings& job = liveScene_.settings;
    // Only a region with some width and height counts; with equal or reversed edges the whole
    // frame is shown.
    if (job.regionX0 < job.regionX1 && job.regionY0 < job.regionY1) {
        info.regionActive = true;
        info.regionX0 = job.regionX0;
        info.regionY0 = job.regionY0;
        info.regionX1 = job.regionX1;
        info.regionY1 = job.regionY1;
    }
    const double t0 = nowMs();
    vfb::submitVfbFrame(frame_.data(), frameWidth_, frameHeight_, info);
    const double t1 = nowMs();
    lastPresentMs_ = t1;
    processMs_ = t1 - t0;
    // The host's display is not updated on this path, and the latency line must not show a value
    // from an earlier frame.
    updateDisplayMs_ = 0;
    readToPresentMs_ = t0 - frameReadMs_;
    lastPresentedRequestId_ = frameRequestId_;
    reportLatency(t1);
    if (frameFinal_) reportConvergence();
}

void QuorinInteractiveSession::presentEmptyFrame(TimeValue t) {
    // Before an output size is known, the last frame's size serves. With neither, there is nothing
    // to clear.
    const uint32_t width = outputWidth_ ? outputWidth_ : frameWidth_;
    const uint32_t height = outputHeight_ ? outputHeight_ : frameHeight_;
    if (width == 0 || height == 0) return;
    const std::vector<float> black(size_t(width) * height * 4, 0.0f);
    if (isVfbIpr_) {
        vfb::VfbFrameInfo info;
        info.converged = true;
        info.iprFrame = true;
        vfb::submitVfbFrame(black.data(), width, height, info);
        vfb::setVfbState(vfb::kVfbConverged, L"nothing renderable");
        // Lets noteUpToDate treat the image as finished and rest.
        frameFinal_ = true;
        return;
    }
    if (auto* frameBuffer = context_.GetMainFrameBufferProcessor()) {
        FrameReader reader(black, width, height);
        frameBuffer->ProcessFrameBuffer(false, t, reader);
    }
    context_.UpdateBitmapDisplay();
    frameFinal_ = true;
    // Closes a rendering that presentFrame had announced, since no final frame will come to do it.
    if (renderingStarted_) {
        context_.GetRenderingProcess().RenderingFinished();
        renderingStarted_ = false;
    }
}

void QuorinInteractiveSession::reportLatency(double presentMs) {
    // The predicate also writes the log line, once for each record it removes. One frame can
    // settle several: reflecting request 8, it closes 7 and 8 and leaves 9 waiting.
    std::erase_if(pendingLatency_, [&](const LatencyRecord& r) {
        if (r.requestId > frameRequestId_) return false;
        logSessionLine(formatString(
            "latency %s request %llu: notify -> frame presented %.1f ms (notify -> picked up %.1f ms, -> translated "
            "%.1f ms [translation %.1f ms], -> sent %.1f ms, -> frame read %.1f ms [server restart -> frame %.1f ms], "
            "-> presented %.1f ms [ProcessFrameBuffer %.1f ms, UpdateBitmapDisplay %.1f ms]), frame %ux%u %u spp",
            r.reason.c_str(), (unsigned long long)r.requestId, presentMs - r.notifyMs, r.pickedUpMs - r.notifyMs,
            r.translatedMs - r.notifyMs, r.translationMs, r.sentMs - r.notifyMs, frameReadMs_ - r.notifyMs,
            frameMsSinceChange_, presentMs - r.notifyMs, processMs_, updateDisplayMs_, frameWidth_, frameHeight_,
            frameSpp_));
        return true;
    });
}

void QuorinInteractiveSession::reportConvergence() {
    double sum[3] = {0, 0, 0};
    const size_t pixels = size_t(frameWidth_) * frameHeight_;
    for (size_t i = 0; i < pixels && 4 * i + 2 < frame_.size(); ++i)
        for (int c = 0; c < 3; ++c)
            if (std::isfinite(frame_[4 * i + c])) sum[c] += frame_[4 * i + c];
    const double count = pixels ? double(pixels) : 1.0;
    logSessionLine(formatString("converged: %u spp (noise %.5f, reason %u), mean %.6f %.6f %.6f", frameSpp_,
                                double(frameNoise_), frameEndReason_, sum[0] / count, sum[1] / count, sum[2] / count));
}

void QuorinInteractiveSession::onInteractiveServerLine(const std::string& line, bool flagged) {
    logSessionLine("server: " + line);
    if (flagged) postMessage(context_, 2, L"server: " + toWide(line));
}

}  // namespace quorin::max::ipr
