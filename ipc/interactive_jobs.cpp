// Interactive jobs on the client: nothing here waits for an answer. Starting, updating and
// loading only send; the pump drains what the server sent, reports the newest frame, every LDED
// and every EROR, and watches the server for hangs while something is expected of it.

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/format.h"
#include "ipc/connection_limits.h"
#include "ipc/frame_section.h"
#include "ipc/names.h"
#include "ipc/record_readers.h"
#include "ipc/server_connection.h"

namespace quorin::ipc {

namespace {

// One interactive job, its frame section and the loads in flight are kept as state of the
// connection. Starting, updating and loading each fill a request, send it and record its id only
// once the send succeeded; pumpInteractive matches answers to those ids to finish loads, end the
// job or switch to a resized section. Ids are handed out in rising order, so a frame can tell
// which updates it already includes. A failed send, a hang or a fatal error ends the server
// process, and stopInteractive keeps pumping until job and loads are gone.
constexpr uint32_t kSelfExitWaitMs = 1000;
constexpr uint32_t kFatalErrorExitWaitMs = 2000;
// The longest a quiet pump waits for its first message while stopping, so the stop timeout is
// looked at about this often.
constexpr uint32_t kStopPollMs = 50;

// The header is written before the section's name goes to the server, which checks it against the
// job's size.
bool createFrameSection(SharedMemory& section, uint32_t width, uint32_t height, std::string& error) {
    if (!section.create(makeIpcName("frame"), frameSectionBytes(width, height), error)) return false;
    section.initFrameHeader(width, height);
    return true;
}

}  // namespace

// Returns the request id, which is also the job id that FRAM, DONE and EROR carry, or 0 with
// `error` set.
uint64_t ServerConnection::startInteractive(const std::vector<uint8_t>& jobStream, uint32_t width, uint32_t height,
                                            uint32_t frameIntervalMs, std::string& error) {
    if (!supportsActiveShade(error)) return 0;
    if (jobId_ != 0) {
        error = "an interactive job is already running";
        return 0;
    }
    // Kept local until the send succeeds, so a failure to create it leaves the connection's state
    // as it was.
    SharedMemory section;
    if (!createFrameSection(section, width, height, error)) return 0;
    RenderRequest request;
    // This is the scene last sent, not last confirmed, so a job may be started while its load is
    // still in flight.
    request.sceneId = loadedSceneId_;
    request.width = width;
    request.height = height;
    request.frameIntervalMs = frameIntervalMs;
    request.flags = kRenderInteractive;
    request.sectionBytes = section.size();
    request.jobStreamBytes = static_cast<uint32_t>(jobStream.size());
    setSectionName(request.sectionName, section.name());
    const uint64_t requestId = nextRequestId_++;
    std::string sendError;
    // A failed send may leave part of a message in the pipe, after which nothing further could be
    // framed, so the server is ended. The other senders do the same.
    if (!send(kRndr, requestId, &request, sizeof request, sendError, jobStream.data(), jobStream.size(),
              kRequestWriteTimeoutMs)) {
        kill();
        error = "cannot send the render job: " + sendError;
        return 0;
    }
    jobId_ = requestId;
    frames_ = std::move(section);
    jobWidth_ = width;
    jobHeight_ = height;
    // A resize left from an earlier job must go: its id is lower than any new one, so the new
    // job's first frame could otherwise switch to that old section.
    pendingFrames_.close();
    pendingUpdateId_ = 0;
    converged_ = false;
    lastMessageMs_ = lastProgressMs_ = nowMs();
    return requestId;
}

// Copies the scene into a section of its own and sends its name. The section moves into
// pendingLoads_ and lives there until LDED or EROR arrives, since the server reads it after this
// call has returned.
uint64_t ServerConnection::sendLoad(const std::vector<uint8_t>& bytes, uint64_t sceneId, const std::string& baseFolder,
                                    uint32_t mode, std::string& error, uint64_t baseSceneId) {
    if (!supportsActiveShade(error)) return 0;
    PendingLoad load;
    if (!load.section.create(makeIpcName("scene"), bytes.size(), error)) return 0;
    std::memcpy(load.section.data(), bytes.data(), bytes.size());
    LoadRequest request;
    request.mode = mode;
    request.tailBytes = static_cast<uint32_t>(baseFolder.size());
    request.sceneId = sceneId;
    request.sectionBytes = load.section.size();
    request.streamBytes = bytes.size();
    setSectionName(request.sectionName, load.section.name());
    // A delta without an explicit base builds on the scene sent last: after scene 10, a delta to
    // 11 names 10. This has to be read before loadedSceneId_ is overwritten below.
    request.baseSceneId = mode == kLoadDelta ? (baseSceneId != 0 ? baseSceneId : loadedSceneId_) : 0;
    const uint64_t requestId = nextRequestId_++;
    std::string sendError;
    if (!send(kLoad, requestId, &request, sizeof request, sendError, baseFolder.data(), baseFolder.size(),
              kRequestWriteTimeoutMs)) {
        kill();
        error = "cannot send the scene to the render server: " + sendError;
        return 0;
    }
    load.sceneId = sceneId;
    load.sentMs = nowMs();
    // With a load already waiting the clocks run on; otherwise a caller that keeps sending loads
    // would hide a hung server.
    if (pendingLoads_.empty()) lastProgressMs_ = lastMessageMs_ = load.sentMs;  // the stall clock starts now
    pendingLoads_.emplace(requestId, std::move(load));
    // loadedSceneId_ moves at the send so that later deltas and jobs can build on this scene;
    // serverSceneId_ follows only with the LDED. A whole scene clears it meanwhile, a delta leaves
    // it.
    loadedSceneId_ = sceneId;
    if (mode == kLoadWholeScene) serverSceneId_ = 0;
    converged_ = false;
    return requestId;
}

// Returns the update's request id, or 0 with `error` set. A later frame shows that the update took
// effect by reflecting this id or a higher one.
uint64_t ServerConnection::updateInteractive(const std::vector<uint8_t>& jobStream, uint32_t width, uint32_t height,
                                             std::string& error) {
    if (!supportsActiveShade(error)) return 0;
    if (jobId_ == 0) {
        error = "no interactive job is running";
        return 0;
    }
    UpdateRequest request;
    request.jobId = jobId_;
    request.width = width;
    request.height = height;
    request.sectionBytes = 0;
    request.jobStreamBytes = static_cast<uint32_t>(jobStream.size());
    SharedMemory section;
    // An unchanged size keeps the current section, which the request says with sectionBytes 0.
    const bool resized = width != jobWidth_ || height != jobHeight_;
    if (resized) {
        if (!createFrameSection(section, width, height, error)) return 0;
        request.sectionBytes = section.size();
        setSectionName(request.sectionName, section.name());
    }
    const uint64_t requestId = nextRequestId_++;
    std::string sendError;
    if (!send(kUpdt, requestId, &request, sizeof request, sendError, jobStream.data(), jobStream.size(),
              kRequestWriteTimeoutMs)) {
        kill();
        error = "cannot send the job update: " + sendError;
        return 0;
    }
    if (resized) {
        // An older resize the server has not refused is in use by now or will be before this one.
        if (pendingUpdateId_ != 0) {
            // Only one waiting section is kept, so the older resize becomes current and the new
            // one takes its place. With resizes to B and then C, frames_ holds B while C waits.
            frames_ = std::move(pendingFrames_);
            jobWidth_ = pendingWidth_;
            jobHeight_ = pendingHeight_;
        }
        // frames_ is left alone for now, because the server goes on writing there until it reaches
        // this update.
        pendingFrames_ = std::move(section);
        pendingWidth_ = width;
        pendingHeight_ = height;
        pendingUpdateId_ = requestId;
    }
    // A job that sat converged was watched by nobody: its clocks start again with this change.
    if (converged_ && pendingLoads_.empty()) lastProgressMs_ = lastMessageMs_ = nowMs();
    converged_ = false;
    return requestId;
}

// False means the server is gone or was ended; a refused request is only listed in poll.errors and
// still returns true. The pixels, notice and size in `poll` are not cleared, so they count only
// when frameReady is set.
bool ServerConnection::pumpInteractive(InteractivePoll& poll, uint32_t firstWaitMs, const RenderHooks& hooks,
                                       std::string& error) {
    poll.frameReady = false;
    poll.jobEnded = false;
    poll.loads.clear();
    poll.errors.clear();
    poll.errorCodes.clear();
    if (!process_ || !pipeUsable()) {
        error = "the render server is not running";
        return false;
    }

    std::optional<FrameNotice> newest;
    // Only the first receive may wait; the rest use 0 and take what is queued until a timeout ends
    // the loop. Frame notices are merely remembered, so a backlog costs one pixel copy.
    for (uint32_t wait = firstWaitMs;; wait = 0) {
        Message message;
        std::string receiveError;
        const int received = pipe_.receive(message, wait, receiveError);
        if (received == kReceiveTimeout) break;
        if (received != kReceiveMessage) {
            // A crashing server gets a moment to exit by itself, so that the status in the error
            // can be its own; if it is still running, it is terminated next.
            waitExit(kSelfExitWaitMs);
            terminateAndReap();
            error = received == kReceiveClosed
                        ? "the render server closed the connection unexpectedly (" + statusText() + ")"
                        : "IPC failure with the render server: " + receiveError + " (" + statusText() + ")";
            return false;
        }
        const double now = nowMs();
        // Any message shows the server is alive, while progress is timed separately: a server may
        // keep beating and yet be stuck.
        lastMessageMs_ = now;
        const uint64_t id = message.header.requestId;
        // Progress is a heartbeat whose counter moved, a log line, an answer to a request this
        // connection sent, or a frame delivered (below); what answers nothing restarts no clock.
        switch (message.header.type) {
        case kBeat:
            // A repeated counter is no progress. The test is for a difference, not an increase, so
            // a counter that starts again also counts.
            if (const std::optional<Heartbeat> beat = readHeartbeat(message); beat && beat->progress != lastBeat_) {
                lastBeat_ = beat->progress;
                lastProgressMs_ = now;
            }
            // Inside the switch this continues the receive loop, so heartbeats and log lines skip
            // the handling below.
            continue;
        case kLogl:
            lastProgressMs_ = now;
            if (hooks.log) {
                const LogLine line = readLogLine(message);
                hooks.log(line.text, line.warning);
            }
            continue;
        case kFram: break;
        default:
            // With nextRequestId_ at 5, answers to 1 to 4 count as progress, but 0 or 9 do not.
            if (id != 0 && id < nextRequestId_) lastProgressMs_ = now;
        }
        if (message.header.type == kLded) {
            LoadResult result;
            result.requestId = id;
            // Unreadable stats are reported as zeros, so the caller still learns that the load was
            // answered. The scene id changes only for a load that was pending.
            result.stats = readLoadStats(message).value_or(LoadStats{});
            if (const auto load = pendingLoads_.find(id); load != pendingLoads_.end()) {
                serverSceneId_ = load->second.sceneId;
                pendingLoads_.erase(load);
            }
            poll.loads.push_back(result);
        } else if (message.header.type == kEror) {
            const ErrorMessage refusal = readErrorReply(message);
            // A payload too short to hold a code is reported as 0.
            const uint32_t code = message.payload.size() >= 4 ? refusal.code : 0;
            if (refusal.fatal) {
                // A fatal error is the server's last message, so it gets time to exit before the
                // kill.
                waitExit(kFatalErrorExitWaitMs);
                kill();
                error = refusal.text;
                return false;
            }
            if (const auto load = pendingLoads_.find(id); load != pendingLoads_.end()) {
                pendingLoads_.erase(load);
                loadedSceneId_ = 0;  // a failed load leaves the server without a scene
                serverSceneId_ = 0;
            }
            // An error carrying the job's own id ends the job; one carrying an update's id does
            // not.
            if (jobId_ != 0 && id == jobId_) {
                poll.jobEnded = true;
                jobId_ = 0;
            }
            if (pendingUpdateId_ != 0 && id == pendingUpdateId_) {
                // A refused resize: the job goes on at its old size in its old section.
                pendingFrames_.close();
                pendingUpdateId_ = 0;
            }
            poll.errors.push_back({id, refusal.text});
            // Runs parallel to poll.errors: the same index belongs to the same refusal.
            poll.errorCodes.push_back(code);
        } else if (message.header.type == kFram) {
            // Late frames of an ended job are dropped here; the test for 0 stops a frame with id 0
            // from matching when no job runs.
            if (jobId_ == 0 || id != jobId_) continue;
            const std::optional<FrameNotice> notice = readFrameNotice(message);
            if (!notice) continue;
            newest = notice;
            converged_ = notice->converged != 0;
        } else if (message.header.type == kDone) {
            if (jobId_ != 0 && id == jobId_) {
                poll.jobEnded = true;
                jobId_ = 0;
            }
        }
    }

    if (newest) {
        // With a resize sent as request 7, a frame reflecting 6 is still in the old section, and
        // one reflecting 7 or more is in the new. The switch must come before the read, which
        // needs the matching section and size.
        if (pendingUpdateId_ != 0 && newest->reflectsRequestId >= pendingUpdateId_) {
            frames_ = std::move(pendingFrames_);
            jobWidth_ = pendingWidth_;
            jobHeight_ = pendingHeight_;
            pendingUpdateId_ = 0;
        }
        // The read can fail when the server has reused the slot since the notice. That is no
        // error: frameReady stays false, the progress clock is not restarted, and a later notice
        // brings another frame.
        if (frames_.isOpen() &&
            frames_.readFrameSlot(newest->slot, newest->sequence, jobWidth_, jobHeight_, poll.pixels)) {
            lastProgressMs_ = nowMs();
            poll.frameReady = true;
            poll.notice = *newest;
            poll.width = jobWidth_;
            poll.height = jobHeight_;
        }
    }

    const double now = nowMs();
    // Silence counts only while an answer is due: a load in flight, or a job whose latest notice
    // was not converged.
    const bool expecting = !pendingLoads_.empty() || (jobId_ != 0 && !converged_);
    if (expecting) {
        // The load limit applies while any load is pending, even if a job is rendering too.
        const uint32_t stallMs = pendingLoads_.empty() ? config_.renderStallMs : config_.loadStallMs;
        const bool stalled = now - lastProgressMs_ > stallMs;
        const bool silent = now - lastMessageMs_ > config_.hangTimeoutMs;
        if (stalled || silent) {
            // Copied before the kill, which may reset it.
            const uint32_t pid = serverPid_;
            kill();
            // Name the limit that fired: no progress, or no message at all.
            error = format(
                "the render server (pid %lu) is hung: %s for %u s during an interactive session; it was "
                "terminated",
                static_cast<unsigned long>(pid), stalled ? "no progress" : "no message",
                (stalled ? stallMs : config_.hangTimeoutMs) / 1000);
            return false;
        }
    } else {
        lastProgressMs_ = lastMessageMs_ = now;  // a converged or idle job is not a hang
    }
    // Tested after the drain, so what the server sent before it exited is already in `poll`.
    if (processExited()) {
        terminateAndReap();
        error = "the render server exited unexpectedly (" + statusText() + ")";
        return false;
    }
    return true;
}

// True means the job and all loads are over and the server is still usable; after a failed send or
// a timeout it has been killed.
bool ServerConnection::stopInteractive(uint32_t timeoutMs, std::string& error) {
    if (!process_) {
        clearJob();
        error = "the render server is not running";
        return false;
    }
    std::string sendError;
    // STOP goes out with request id 0 and names the job in its payload. The end is seen through
    // the DONE or EROR that carries the job's id.
    if (jobId_ != 0 && !send(kStop, 0, &jobId_, sizeof jobId_, sendError, nullptr, 0, kRequestWriteTimeoutMs)) {
        kill();
        error = "cannot stop the interactive job: " + sendError;
        return false;
    }
    if (!pendingLoads_.empty()) {
        // Only the first pending load is named, yet the loop below waits until every one of them
        // has been answered.
        const uint64_t lowest = pendingLoads_.begin()->first;
        if (!send(kStop, 0, &lowest, sizeof lowest, sendError, nullptr, 0, kRequestWriteTimeoutMs)) {
            kill();
            error = "cannot stop the pending scene load: " + sendError;
            return false;
        }
    }
    const double t = nowMs();
    // A local poll, so frames, load results and refusals that arrive during the stop are
    // discarded.
    InteractivePoll poll;
    for (;;) {
        // Tested before the pump, so with nothing running this returns at once. The sections are
        // closed only here because the server may write to them until the job has ended.
        if (jobId_ == 0 && pendingLoads_.empty()) {
            frames_.close();
            pendingFrames_.close();
            pendingUpdateId_ = 0;
            return true;
        }
        if (!pumpInteractive(poll, kStopPollMs, RenderHooks{}, error)) return false;
        if (nowMs() - t > timeoutMs) {
            kill();
            error = format("the render server did not end the interactive job within %u s and was terminated",
                           timeoutMs / 1000);
            return false;
        }
    }
}

}  // namespace quorin::ipc
