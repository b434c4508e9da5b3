// The blocking operations of a final render: loading a scene (LOAD -> LDED) and one offline job
// (RNDR -> FRAM... -> DONE), with cancellation and the three client-side test faults.

#include <cstring>
#include <utility>

#include "common/format.h"
#include "ipc/connection_limits.h"
#include "ipc/frame_section.h"
#include "ipc/names.h"
#include "ipc/record_readers.h"
#include "ipc/server_connection.h"
#include "ipc/shared_memory.h"

namespace quorin::ipc {

namespace {

using Status = RenderResult::Status;

constexpr uint32_t kCloseLoadExitWaitMs = 10000;
constexpr double kLoadStopAnswerMs = 5000;
constexpr double kRenderStopAnswerMs = 10000;
constexpr double kClientErrorDrainMs = 10000;
constexpr uint32_t kFatalErrorExitWaitMs = 2000;
constexpr size_t kClientGarbageBytes = 64;
constexpr size_t kTruncatedLoadBytes = 8;

// Whatever the hooks get, a hook that throws leaves the server in a defined state first.
template <class Body, class OnThrow>
auto guardHooks(Body&& body, OnThrow&& onThrow) {
    // The body's result passes through unchanged. On a throw the cleanup runs before the rethrow,
    // so the caller sees the original exception with the server already dealt with.
    try {
        return body();
    } catch (...) {
        onThrow();
        throw;
    }
}

}  // namespace

// Puts the scene into a shared section, sends a LOAD that names it and waits for the reply with
// the same request id. Failed means that the section could not be made or that the server refused
// the load and stays up; ServerLost means that the connection is over. Stopped is the answer to a
// cancel, whether or not the server survived it.
Status ServerConnection::loadScene(const std::vector<uint8_t>& scene, uint64_t sceneId, const std::string& baseFolder,
                                   LoadStats& stats, const RenderHooks& hooks, std::string& error) {
    const double t0 = nowMs();
    loadedSceneId_ = 0;
    serverSceneId_ = 0;  // no scene counts as held until LDED

    SharedMemory section;
    // The section is a local object, so it stays open through the whole wait below, while the
    // server may still be reading from it.
    if (!section.create(makeIpcName("scene"), scene.size(), error)) return Status::Failed;
    std::memcpy(section.data(), scene.data(), scene.size());
    const double sectionMs = nowMs() - t0;

    LoadRequest request;
    request.mode = kLoadWholeScene;
    request.tailBytes = static_cast<uint32_t>(baseFolder.size());
    request.sceneId = sceneId;
    request.sectionBytes = section.size();
    request.streamBytes = scene.size();
    setSectionName(request.sectionName, section.name());
    request.baseSceneId = 0;
    const uint64_t requestId = nextRequestId_++;

    // The exchange empties clientFault_, so a fault applies to one load and the next one runs
    // normally.
    const std::string fault = std::exchange(clientFault_, std::string());
    std::string sendError;
    bool sent;
    if (fault == "client_garbage") {
        uint8_t garbage[kClientGarbageBytes];
        // The arithmetic wraps and the cast keeps the low byte: i = 0 gives 167, i = 1 gives 220,
        // i = 2 gives 17. Since 167 is no character that isValidHeader accepts, the block cannot
        // pass as a header.
        for (size_t i = 0; i < kClientGarbageBytes; ++i) garbage[i] = static_cast<uint8_t>(i * 53 - 89);
        sent = pipe_.sendRaw(garbage, sizeof garbage, sendError);
    } else if (fault == "client_truncated") {
        sent = send(kLoad, requestId, &request, kTruncatedLoadBytes, sendError, nullptr, 0, kRequestWriteTimeoutMs);
    } else {
        sent = send(kLoad, requestId, &request, sizeof request, sendError, baseFolder.data(), baseFolder.size(),
                    kRequestWriteTimeoutMs);
    }
    if (!sent) {
        kill();
        error = "cannot send the scene to the render server: " + sendError;
        return Status::ServerLost;
    }

    if (fault == "client_close_load") {
        pipe_.close();
        const bool exited = waitExit(kCloseLoadExitWaitMs);
        // The exit code is read before terminateAndReap, so it is the server's own. It stays empty
        // when the wait timed out, and that picks the second wording below.
        const std::optional<unsigned> code = exited && process_ ? process_->exitCode() : std::nullopt;
        terminateAndReap();
        error = "test fault client_close_load: the client closed the pipe during LOAD; the render server " +
                (code ? format("exited by itself with code %u", *code)
                      : std::string("did not exit within 10 s and was terminated"));
        return Status::ServerLost;
    }

    // A wait that gives up returns true whatever the reason. This flag tells the caller's cancel,
    // which must lead to a STOP, from a stall, a silence or a broken pipe.
    bool cancelledByCaller = false;
    const auto activity = [&] {
        if (hooks.cancel && hooks.cancel()) {
            cancelledByCaller = true;
            return false;
        }
        return true;
    };
    WaitLimits limits;
    limits.stallMs = config_.loadStallMs;
    limits.silenceMs = config_.hangTimeoutMs;
    limits.what = "loading the scene";

    WaitClocks clocks;  // a message that answers another request is no progress
    for (;;) {
        Message message;
        std::string waitError;
        // A hook that throws here ends the server, because a load would otherwise go on with
        // nobody waiting for its answer.
        const bool gaveUp =
            guardHooks([&] { return waitForMessage(message, hooks, limits, clocks, activity, waitError); },
                       [&] { terminateAndReap(); });
        if (gaveUp && !cancelledByCaller) {
            error = waitError;
            return Status::ServerLost;
        }
        if (gaveUp) {
            // The caller cancelled: ask the server to stop the load and wait for its answer.
            bool tookStop = false;
            if (sendStop(requestId)) {
                // Only the log hook is handed on, and no activity check: the cancel hook would
                // most likely still say yes and end this wait at once.
                RenderHooks logOnly;
                logOnly.log = hooks.log;
                WaitLimits stopLimits;
                // The deadline is fixed once, before the loop, so messages for other requests
                // cannot extend the 5 s.
                stopLimits.deadlineMs = nowMs() + kLoadStopAnswerMs;
                stopLimits.what = "cancelling a scene load";
                WaitClocks stopClocks;
                for (;;) {
                    Message answer;
                    std::string answerError;
                    const bool stopGaveUp = guardHooks(
                        [&] { return waitForMessage(answer, logOnly, stopLimits, stopClocks, {}, answerError); },
                        [&] { terminateAndReap(); });
                    if (stopGaveUp) break;
                    if (answer.header.requestId != requestId) continue;
                    // An LDED can cross the STOP on the pipe when the load finishes first. It
                    // shows as well as a non-fatal EROR that the server is free again, but the
                    // scene is still not recorded as loaded.
                    if (answer.header.type == kLded) tookStop = true;
                    else if (answer.header.type == kEror) {
                        if (readErrorReply(answer).fatal) terminateAndReap();
                        else tookStop = true;
                    }
                    break;
                }
            }
            // This covers a STOP that could not be sent, no answer in time and an answer of
            // another type. The process_ test skips a server that is already gone, as after a
            // fatal EROR.
            if (!tookStop && process_) terminateAndReap();
            loadedSceneId_ = 0;
            serverSceneId_ = 0;
            error = tookStop ? "cancelled during the scene upload (the render server stays up)"
                             : "cancelled during the scene upload (the render server was stopped)";
            return Status::Stopped;
        }
        // Replies to other requests can still be in the pipe, for example from a job that was
        // given up earlier, and must not be taken for this load's answer.
        if (message.header.requestId != requestId) continue;

        if (message.header.type == kEror) {
            const ErrorMessage refusal = readErrorReply(message);
            error = refusal.text;
            if (refusal.fatal) {
                terminateAndReap();
                return Status::ServerLost;
            }
            return Status::Failed;
        }
        if (message.header.type == kLded) {
            // An LDED that readLoadStats cannot read falls through to the protocol error below,
            // like a message of a wrong type.
            if (const std::optional<LoadStats> loaded = readLoadStats(message)) {
                stats = *loaded;
                if (loaded->sceneId != sceneId) {
                    error = "protocol error: LDED for another scene";
                    kill();
                    return Status::ServerLost;
                }
                // The ids are set only after the LDED has named the requested scene. render sends
                // serverSceneId_ with its job, so after a failed or cancelled load it sends 0.
                loadedSceneId_ = sceneId;
                serverSceneId_ = sceneId;
                // The client's own times go in after the assignment above, which overwrites the
                // whole of stats.
                stats.clientMs = nowMs() - t0;
                stats.sectionMs = sectionMs;
                return Status::Complete;
            }
        }
        error = "protocol error: unexpected '" + fourccText(message.header.type) + "' during LOAD";
        terminateAndReap();
        return Status::ServerLost;
    }
}

// Runs one job to its end: it creates the frame section, sends the RNDR with the job stream as
// tail, then handles messages on the calling thread until a DONE, an EROR or a lost server. The
// hooks are called from inside this loop, and an exception from one leaves through the catch at
// the end.
RenderResult ServerConnection::render(const std::vector<uint8_t>& jobStream, uint32_t width, uint32_t height,
                                      uint32_t frameIntervalMs, const RenderHooks& hooks) {
    RenderResult result;
    const double t0 = nowMs();

    SharedMemory frames;
    if (!frames.create(makeIpcName("frame"), frameSectionBytes(width, height), result.error)) return result;
    // The header is set up before the request goes out, since the server may use the section as
    // soon as it knows the name.
    frames.initFrameHeader(width, height);

    RenderRequest request;
    request.sceneId = serverSceneId_;
    request.width = width;
    request.height = height;
    request.frameIntervalMs = frameIntervalMs;
    request.flags = 0;
    request.sectionBytes = frames.size();
    request.jobStreamBytes = static_cast<uint32_t>(jobStream.size());
    setSectionName(request.sectionName, frames.name());
    const uint64_t requestId = nextRequestId_++;
    std::string sendError;
    if (!send(kRndr, requestId, &request, sizeof request, sendError, jobStream.data(), jobStream.size(),
              kRequestWriteTimeoutMs)) {
        kill();
        result.error = "cannot send the render job: " + sendError;
        result.status = Status::ServerLost;
        return result;
    }

    // The render cancel check: the caller's cancel becomes one STOP; a job that has not ended
    // 10 s after it counts as hung.
    bool stopSent = false;
    bool hung = false;
    double stopSentMs = 0;
    // Returning true keeps the wait going, also after the STOP, because the job still has to end
    // with a DONE or an EROR. With the STOP sent at 5000 ms, a check at 15000 still waits and one
    // at 15001 gives up. stopSent keeps the cancel hook from being asked again.
    const auto activity = [&] {
        if (!stopSent) {
            if (hooks.cancel && hooks.cancel()) {
                stopSent = true;
                stopSentMs = nowMs();
                sendStop(requestId);  // a failed send shows as a broken or closed pipe next
            }
            return true;
        }
        if (nowMs() - stopSentMs > kRenderStopAnswerMs) {
            hung = true;
            return false;
        }
        return true;
    };
    WaitLimits limits;
    limits.stallMs = config_.renderStallMs;
    limits.silenceMs = config_.hangTimeoutMs;
    limits.what = "rendering";
    std::vector<float> pixels;
    bool doneArrived = false;  // a hook that throws after it leaves nothing to stop

    // Everything a hook can throw from, up to the DONE.
    const auto deliver = [&](const std::vector<float>& image, unsigned spp, bool final) {
        // The final image passes through here too, so a job without any progressive frame takes
        // its first-frame time from the DONE.
        if (result.frames == 0) result.firstFrameMs = nowMs() - t0;
        ++result.frames;
        if (hooks.frame) hooks.frame(image, spp, final);
    };
    WaitClocks clocks;  // only a frame delivered counts as progress, not any FRAM
    try {
        for (;;) {
            Message message;
            std::string waitError;
            // Only the hung case needs a kill and its own text here; otherwise the wait has
            // already filled in the reason.
            if (waitForMessage(message, hooks, limits, clocks, activity, waitError)) {
                if (hung) {
                    kill();
                    result.error = "the render server did not stop within 10 s and was terminated";
                } else {
                    result.error = waitError;
                }
                result.status = Status::ServerLost;
                result.totalMs = nowMs() - t0;
                return result;
            }
            if (message.header.requestId != requestId) continue;

            if (message.header.type == kFram) {
                const std::optional<FrameNotice> notice = readFrameNotice(message);
                if (notice && frames.readFrameSlot(notice->slot, notice->sequence, width, height, pixels)) {
                    clocks.progress();
                    deliver(pixels, notice->samplesPerPixel, false);
                }
                continue;  // an inconsistent copy is skipped: a newer frame follows
            }
            if (message.header.type == kDone) {
                const std::optional<DoneReport> done = readDoneReport(message);
                if (!done) {
                    result.error = "protocol error: short DONE";
                    terminateAndReap();
                    result.status = Status::ServerLost;
                    result.totalMs = nowMs() - t0;
                    return result;
                }
                result.done = *done;
                // The section is checked before the final slot is read. Unlike a progressive
                // frame, a bad final one cannot be skipped, as no newer frame follows; the job
                // fails, but the server is kept.
                if (std::string cut; !frames.holds(cut)) {
                    result.error = "the final frame cannot be read: " + cut;
                    result.status = Status::Failed;
                    result.totalMs = nowMs() - t0;
                    return result;
                }
                if (!frames.readFrameSlot(done->slot, done->sequence, width, height, pixels)) {
                    result.error = "the final frame in shared memory is inconsistent (slot / seq)";
                    result.status = Status::Failed;
                    result.totalMs = nowMs() - t0;
                    return result;
                }
                // Set before the hook runs: if the hook throws on the final image, the job is
                // already over and the catch must not send a STOP or wait for a second DONE.
                doneArrived = true;
                deliver(pixels, done->samplesPerPixel, true);
                // A stopped job also delivers its last image as final; only the status tells it
                // from a complete one.
                result.status = done->stopped == 1 ? Status::Stopped : Status::Complete;
                result.totalMs = nowMs() - t0;
                return result;
            }
            if (message.header.type == kEror) {
                const ErrorMessage failure = readErrorReply(message);
                result.error = failure.text;
                if (failure.fatal) {
                    // A server that reports a fatal error exits by itself, so it gets 2 s to do so
                    // before the kill.
                    waitExit(kFatalErrorExitWaitMs);
                    kill();
                    result.status = Status::ServerLost;
                } else {
                    result.status = Status::Failed;
                }
                result.totalMs = nowMs() - t0;
                return result;
            }
            result.error = "protocol error: unexpected '" + fourccText(message.header.type) + "' during RNDR";
            kill();
            result.status = Status::ServerLost;
            result.totalMs = nowMs() - t0;
            return result;
        }
    } catch (...) {
        // frames is declared outside the try, so the section stays open while the server winds the
        // job down. The exception goes on to the caller only after that.
        if (!doneArrived) stopAfterClientError(requestId, stopSent);
        throw;
    }
}

// The header carries request id 0 and the record names the request to stop. The answer therefore
// comes under the original id, which is what the waiting loops filter on. The error text is
// dropped; callers see only success or failure.
bool ServerConnection::sendStop(uint64_t requestId) {
    const StopRequest stop{requestId};
    std::string ignored;
    return send(kStop, 0, &stop, sizeof stop, ignored, nullptr, 0, kRequestWriteTimeoutMs);
}

// Brings the connection back to a usable state after an exception in render: it sends a STOP
// unless one has gone out, then discards messages until the job's DONE or EROR. Without this, the
// leftover frames would sit in the pipe ahead of the next request's replies.
void ServerConnection::stopAfterClientError(uint64_t requestId, bool stopSent) {
    if (!stopSent && pipeUsable()) sendStop(requestId);
    WaitLimits limits;
    limits.deadlineMs = nowMs() + kClientErrorDrainMs;
    limits.what = "stopping a job after a client error";
    WaitClocks clocks;
    while (process_ && !processExited() && pipeUsable()) {
        Message message;
        std::string ignored;
        // Empty hooks keep the caller's code, which may just have thrown, from being called again
        // during the clean-up. The deadline set above bounds the whole drain to 10 s, however many
        // frames still arrive.
        if (waitForMessage(message, RenderHooks{}, limits, clocks, {}, ignored)) return;  // the wait dealt with it
        if (message.header.requestId != requestId) continue;
        if (message.header.type == kDone) return;
        if (message.header.type == kEror) {
            if (readErrorReply(message).fatal) terminateAndReap();
            return;
        }
    }
    // Reached when the loop condition fails, not when an answer came.
    if (process_ && processExited()) reap();  // a dead server is reaped
}

}  // namespace quorin::ipc
