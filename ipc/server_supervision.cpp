// Watching over the server: the one receive loop with its time limits, and the ways a server
// ends (shutdown, kill, reap). Every path that ends a server waits for it, so none is left
// running or unreaped.

#include <chrono>

#include "common/format.h"
#include "ipc/connection_limits.h"
#include "ipc/record_readers.h"
#include "ipc/server_connection.h"

namespace quorin::ipc {

namespace {

// Used when the hooks give no poll time. It is also about how late a limit or a cancel is noticed
// while the pipe is quiet.
constexpr uint32_t kDefaultPollMs = 50;
// The pipe can close a moment before the process has ended, so the receive loop waits this long
// before it kills; otherwise the server's own exit code would be lost.
constexpr uint32_t kSelfExitWaitMs = 1000;
constexpr uint32_t kDestructorShutdownMs = 2000;
// A heartbeat seen this recently "kept coming".
constexpr double kHeartbeatRecentMs = 2000;
// The exit code the client terminates a server with.
constexpr unsigned kTerminateExitCode = 9;

// How a server ended, as its status reads.
std::string endingText(const Process::Ending& ending) {
    // A termination with code 9 reads as the client's own; one with code 7 leaves the switch and
    // reads "exit code 7", like a normal exit.
    switch (ending.kind) {
    case Process::Ending::Kind::Terminated:
        if (ending.code == kTerminateExitCode) return "terminated by the client";
        break;  // ended from elsewhere with a code of its own: it reads as that code
    case Process::Ending::Kind::Signalled: return format("killed by signal %d", ending.signal);
    case Process::Ending::Kind::Exited: break;
    }
    return format("exit code %u", ending.code);
}

}  // namespace

// The steady clock keeps a change of the wall clock from firing a limit. Its values compare only
// with each other, so a deadline must be built from this function too.
double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

ServerConnection::ServerConnection() = default;

ServerConnection::~ServerConnection() { shutdown(kDestructorShutdownMs); }

bool ServerConnection::send(uint32_t type, uint64_t requestId, const void* record, size_t recordBytes,
                            std::string& error, const void* tail, size_t tailBytes, uint32_t timeoutMs) {
    return pipe_.send(type, requestId, record, recordBytes, error, 0, tail, tailBytes, timeoutMs);
}

// No process counts as exited; wait(0) only polls and does not block.
bool ServerConnection::processExited() { return !process_ || process_->wait(0); }

bool ServerConnection::waitExit(uint32_t ms) { return !process_ || process_->wait(ms); }

// The wait comes before reap(), which polls once for the ending: without it the status could read
// "still running" instead of "terminated by the client".
void ServerConnection::terminateAndReap() {
    if (process_) {
        process_->terminate(kTerminateExitCode);
        process_->wait(kKillWaitMs);
    }
    reap();
}

void ServerConnection::kill() { terminateAndReap(); }

void ServerConnection::reap() {
    if (process_) {
        // The status is taken before the terminate below, so it tells how the server stood on
        // entry. The ending is read only once wait(0) has reported the end.
        if (process_->wait(0)) status_ = endingText(*process_->ending());
        else status_ = "still running";
        // Nothing may survive its connection: a server still running ends here (and is reaped).
        process_->terminate(kTerminateExitCode);
        process_->wait(kKillWaitMs);
        process_.reset();
    }
    // This part runs without a process too, so a half-made connection is cleared as well. status_
    // is kept, for statusText() to report after the end.
    pipe_.close();
    serverSceneId_ = 0;
    clearJob();
}

// Forgets the loads, the job and its frames, but not serverSceneId_: the scene the server holds
// outlasts a job, and only reap() resets that.
void ServerConnection::clearJob() {
    pendingLoads_.clear();
    loadedSceneId_ = 0;
    jobId_ = 0;
    frames_.close();
    pendingFrames_.close();
    jobWidth_ = jobHeight_ = pendingWidth_ = pendingHeight_ = 0;
    pendingUpdateId_ = 0;
    converged_ = false;
}

// Not a pure query: a server that has exited, or one alive behind an unusable pipe, is reaped
// here, which also drops the scene and job state.
bool ServerConnection::isRunning() {
    if (process_ && !process_->wait(0) && pipeUsable()) return true;
    if (process_) reap();
    return false;
}

std::string ServerConnection::statusText() const { return status_.empty() ? "not started" : status_; }

// Only the minor version decides; the major is just printed. The error is written on refusal
// alone.
bool ServerConnection::supportsActiveShade(std::string& error) const {
    if (hello_.protocolMinor >= kInteractiveProtocolMinor) return true;
    error = format(
        "the render server speaks IPC %u.%u; ActiveShade needs 1.%u (install the quorin_server built "
        "with this plugin)",
        hello_.protocolMajor, hello_.protocolMinor, kInteractiveProtocolMinor);
    return false;
}

// Asks first, then forces. A server that leaves within waitMs keeps its own exit code as status; a
// later one is terminated. A failed goodbye is ignored because the wait decides anyway. After
// reap() there is no process, so a second call, such as the destructor's, returns at once.
void ServerConnection::shutdown(uint32_t waitMs) {
    if (!process_) return;
    std::string ignored;
    if (pipeUsable()) send(kBye, 0, nullptr, 0, ignored, nullptr, 0, kByeWriteTimeoutMs);
    if (!waitExit(waitMs)) {
        process_->terminate(kTerminateExitCode);
        process_->wait(kKillWaitMs);
    }
    reap();
}

uint32_t ServerConnection::pendingBytes() const { return pipe_.pendingBytes(); }

// Returns true when the wait is over without a message, with the reason in `error`, and false when
// `message` is one for the caller. Heartbeats and log lines are consumed here and never reach the
// caller.
bool ServerConnection::waitForMessage(Message& message, const RenderHooks& hooks, const WaitLimits& limits,
                                      WaitClocks& clocks, const std::function<bool()>& activity, std::string& error) {
    const uint32_t pollMs = hooks.pollMs ? hooks.pollMs : kDefaultPollMs;
    for (;;) {
        const uint32_t pid = serverPid_;
        // The limits and the caller's activity come first on every turn, so that a message on
        // every turn (wanted or not) cannot keep them from being seen.
        const double now = nowMs();
        // deadlineMs is a point in time on the nowMs() clock, while stallMs and silenceMs are
        // durations. Zero switches each of them off.
        if (limits.deadlineMs > 0 && now > limits.deadlineMs) {
            kill();
            error = format("the render server (pid %lu) timed out: %s; it was terminated",
                           static_cast<unsigned long>(pid), limits.what.c_str());
            return true;
        }
        // With stallMs 30000 and the last progress at 100000, the limit fires from just past
        // 130000 and the text says 30 s. This check stands before the silence check, so a server
        // past both limits is reported as hung.
        if (limits.stallMs > 0 && now - clocks.lastProgressMs > limits.stallMs) {
            const bool beating = now - clocks.lastMessageMs < kHeartbeatRecentMs;
            kill();
            error = format(
                "the render server (pid %lu) is hung: no progress for %u s while %s (its heartbeat %s; GPU "
                "or driver stuck?); it was terminated, the next render starts a new server",
                static_cast<unsigned long>(pid), limits.stallMs / 1000, limits.what.c_str(),
                beating ? "kept coming" : "stopped");
            return true;
        }
        // Any message resets this clock, even a heartbeat without progress, so it fires only when
        // nothing at all arrives.
        if (limits.silenceMs > 0 && now - clocks.lastMessageMs > limits.silenceMs) {
            kill();
            error = format("the render server (pid %lu) stopped responding for %u s while %s and was terminated",
                           static_cast<unsigned long>(pid), limits.silenceMs / 1000, limits.what.c_str());
            return true;
        }
        // The caller's stop leaves the server alive, unlike the limits above. An error text
        // already set is kept; only an empty one becomes "cancelled".
        if (activity && !activity()) {
            if (error.empty()) error = "cancelled";
            return true;
        }

        // Kept apart from `error`, whose emptiness the activity check above tests on the next
        // turn.
        std::string receiveError;
        const int received = pipe_.receive(message, pollMs, receiveError);
        // The exit is looked at only after a receive that brought nothing, so messages a server
        // sent just before it ended are still delivered first.
        if (received == kReceiveTimeout && processExited()) {
            // kill() must come before the text is built: its reap() sets the status that
            // statusText() then prints.
            kill();
            error = format("the render server (pid %lu) exited unexpectedly (%s)", static_cast<unsigned long>(pid),
                           statusText().c_str());
            return true;
        }
        if (received == kReceiveClosed || received == kReceiveError) {
            waitExit(kSelfExitWaitMs);  // its own exit code, when it ends by itself
            kill();
            error = received == kReceiveClosed
                        ? format("the render server (pid %lu) closed the connection unexpectedly (%s)",
                                 static_cast<unsigned long>(pid), statusText().c_str())
                        : format("IPC failure with the render server (pid %lu): %s (%s)",
                                 static_cast<unsigned long>(pid), receiveError.c_str(), statusText().c_str());
            return true;
        }
        // A timeout with the server still alive just starts another turn, where the limits are
        // checked again.
        if (received != kReceiveMessage) continue;
        clocks.lastMessageMs = nowMs();
        if (message.header.type == kBeat) {
            const std::optional<Heartbeat> beat = readHeartbeat(message);
            // A beat is progress only when its counter differs from the last one seen. A repeated
            // count, say 7 after 7, moves lastMessageMs alone, which is how a server that beats
            // but is stuck runs into the stall limit.
            if (beat && beat->progress != lastBeat_) {
                lastBeat_ = beat->progress;
                clocks.lastProgressMs = clocks.lastMessageMs;
            }
        } else if (message.header.type == kLogl) {
            if (hooks.log) {
                const LogLine line = readLogLine(message);
                hooks.log(line.text, line.warning);
            }
            // A log line counts as progress even when no log hook is set.
            clocks.lastProgressMs = clocks.lastMessageMs;
        } else {
            // lastProgressMs is not moved for these messages; whether one means progress is left
            // to the caller.
            return false;
        }
    }
}

}  // namespace quorin::ipc
