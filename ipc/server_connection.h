#pragma once

// The client end of one quorin_server process: ServerConnection starts the server as its own
// child, checks the handshake and the GPU, loads scenes and runs offline render jobs, and
// watches the server while it waits: a server that hangs, goes silent, exits, breaks the
// protocol or reports a fatal error is terminated (exit code 9) and reaped, and the next start
// launches a fresh one. Every operation reports failure as a result with a complete text; an
// exception leaves it only when a caller's callback threw it, after the server was put into a
// defined state. The connection starts no thread: everything, callbacks included, runs on the
// caller's thread, one thread at a time.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ipc/message.h"
#include "ipc/pipe.h"
#include "ipc/records.h"
#include "ipc/shared_memory.h"
#include "platform/process.h"

namespace quorin::ipc {

// A monotonic clock in milliseconds, with sub-millisecond resolution.
double nowMs();

// What start is given.
struct ServerConfig {
    std::wstring serverPath;          // the quorin_server executable
    std::string device = "auto";      // --gpu: "auto", or a GPU UUID with or without "GPU-", any case
    std::wstring logPath;             // receives the server's standard output and error; empty: none
    uint32_t startTimeoutMs = 60000;  // creating the process to an accepted HELO reply
    uint32_t hangTimeoutMs = 20000;   // no message at all while an answer is awaited
    uint32_t loadStallMs = 30000;     // no progress while a LOAD runs
    uint32_t renderStallMs = 15000;   // no progress while a job renders
    std::string fault;                // one test fault name, or empty
};

// The callbacks of a wait, all called on the waiting thread.
struct RenderHooks {
    std::function<bool()> cancel;                                    // true asks the work to stop
    std::function<void(const std::string& line, bool warning)> log;  // each server log line
    // Each frame copied out of a frame section: RGBA f32, rows top to bottom. Progressive
    // frames hold the accumulation (alpha = samples so far); the final one has alpha 1.
    std::function<void(const std::vector<float>& rgba, unsigned spp, bool final)> frame;
    uint32_t pollMs = 50;  // slice of each receive; 0 counts as 50
};

// The limits of the waits for one answer.
struct WaitLimits {
    double deadlineMs = 0;   // an absolute nowMs value; 0: none
    uint32_t stallMs = 0;    // longest time without progress; 0: none
    uint32_t silenceMs = 0;  // longest time without any message; 0: none
    std::string what;        // names the awaited work in the texts
};

// The clocks of the waits for one answer. The operation that waits keeps them across all its
// waits, so the limits run from the last progress and the last message, not from the last
// wait: a message the caller drops (an answer to no request of its own, a frame it cannot read)
// never restarts them. Progress is a heartbeat whose counter moved, a log line, or what the
// caller marks (a frame delivered).
struct WaitClocks {
    double lastProgressMs = nowMs();
    double lastMessageMs = lastProgressMs;
    void progress() { lastProgressMs = nowMs(); }
};

struct RenderResult {
    // Where the server stands afterwards: Complete, Stopped and Failed leave it running (except a
    // cancelled load it had to be terminated for); ServerLost leaves none.
    enum class Status : uint32_t { Complete = 0, Stopped = 1, Failed = 2, ServerLost = 3 };

    Status status = Status::Failed;
    std::string error;
    DoneReport done{};        // as received; zero when no DONE came
    double firstFrameMs = 0;  // the call's start to the first frame delivered
    double totalMs = 0;       // the call's start to the DONE or EROR (or the server's loss)
    uint32_t frames = 0;      // frames delivered, the final one included
};

// One LOAD of an interactive session still in flight; its scene section stays open until the
// server has answered.
struct PendingLoad {
    SharedMemory section;
    uint64_t sceneId = 0;
    double sentMs = 0;
};

struct LoadResult {
    uint64_t requestId = 0;
    LoadStats stats{};  // all zero when the LDED was shorter than 8 bytes
};

struct RequestError {
    uint64_t requestId = 0;
    std::string text;
};

// What one pumpInteractive collected.
struct InteractivePoll {
    bool frameReady = false;    // a new frame was copied into pixels
    std::vector<float> pixels;  // RGBA of the newest frame, width x height x 4
    FrameNotice notice{};
    uint32_t width = 0, height = 0;
    std::vector<LoadResult> loads;     // one per LDED, in arrival order
    std::vector<RequestError> errors;  // one per non-fatal EROR, in arrival order
    std::vector<uint32_t> errorCodes;  // the code of each entry of errors (0 when it had none)
    bool jobEnded = false;             // DONE or EROR for the job came; jobId() is 0 then
};

class ServerConnection {
public:
    ServerConnection();
    // Shuts the server down as shutdown(2000) does.
    ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    // ---- Start and supervision

    // Makes sure a server runs with this configuration and answered the handshake. A running
    // server with the same path and device, where neither configuration has a test fault, is
    // kept (started() is then false and nothing is sent); any other is stopped first. `cancel`
    // is polled while the server starts; true stops it ("cancelled while the render server was
    // starting (it was stopped)", cancelled() true).
    bool start(const ServerConfig& config, std::string& error, const std::function<bool()>& cancel = {});
    // The process runs and its pipe is open and not broken; otherwise a held process is reaped.
    bool isRunning();
    // "not started", "still running", or how the last server ended: "exit code N" (its own),
    // "terminated by the client", "killed by signal N".
    std::string statusText() const;
    // The accepted server speaks protocol 1.3 or newer (interactive jobs need it).
    bool supportsActiveShade(std::string& error) const;
    // Terminates the server (exit code 9), waits up to 5 s and reaps it.
    void kill();
    // Records the server's exit status and forgets it, its pipe and every scene and job.
    void reap();
    // BYE_, up to `waitMs` for the server to exit, then terminated (exit code 9) if it has not.
    void shutdown(uint32_t waitMs);
    // The one receive loop: true = gave up (`error` says why; unless the activity callable
    // stopped it, the server was terminated and reaped); false = a message for the caller came.
    // BEAT and LOGL are handled here. The limits and `activity` are checked on every turn, also
    // while messages keep coming; `activity` returning false stops the wait ("cancelled").
    bool waitForMessage(Message& message, const RenderHooks& hooks, const WaitLimits& limits, WaitClocks& clocks,
                        const std::function<bool()>& activity, std::string& error);

    // ---- Scene loading and offline rendering

    // Puts the scene into a section, sends LOAD and waits for LDED. Complete: the server holds
    // the scene (serverSceneId()); Stopped: cancelled through the hooks.
    RenderResult::Status loadScene(const std::vector<uint8_t>& scene, uint64_t sceneId, const std::string& baseFolder,
                                   LoadStats& stats, const RenderHooks& hooks, std::string& error);
    // One offline job on the scene the server confirmed last, in a new frame section; every
    // frame goes to the hooks' frame callback, the final one with final = true.
    RenderResult render(const std::vector<uint8_t>& jobStream, uint32_t width, uint32_t height,
                        uint32_t frameIntervalMs, const RenderHooks& hooks);

    // ---- Interactive jobs (protocol 1.3 or newer). None of these waits for an answer: they
    // send and return the request id (0 = failed, with the error); pumpInteractive collects
    // what came back. A failed send terminates the server.

    // RNDR with the interactive flag for the newest scene sent, in a new frame section.
    uint64_t startInteractive(const std::vector<uint8_t>& jobStream, uint32_t width, uint32_t height,
                              uint32_t frameIntervalMs, std::string& error);
    // UPDT: new job settings; a new size comes with a new frame section, used once the server
    // shows frames of this update.
    uint64_t updateInteractive(const std::vector<uint8_t>& jobStream, uint32_t width, uint32_t height,
                               std::string& error);
    // LOAD of a whole scene (mode 0) or a delta (mode 1) against baseSceneId (0: the newest
    // scene sent); no job needs to run.
    uint64_t sendLoad(const std::vector<uint8_t>& bytes, uint64_t sceneId, const std::string& baseFolder, uint32_t mode,
                      std::string& error, uint64_t baseSceneId = 0);
    // Takes everything the server sent (waiting at most firstWaitMs for the first message), and
    // reports the newest frame, each LDED and each EROR. False: the server is lost (or was not
    // running), or hung while a load was in flight or the job had not converged.
    bool pumpInteractive(InteractivePoll& poll, uint32_t firstWaitMs, const RenderHooks& hooks, std::string& error);
    // STOP for the job and for the lowest load in flight, then pumps until all have ended.
    bool stopInteractive(uint32_t timeoutMs, std::string& error);

    // Bytes the server sent that no receive has taken yet (0 without a pipe).
    uint32_t pendingBytes() const;

    // ---- What the last start found

    const ServerConfig& config() const { return config_; }
    uint32_t serverPid() const { return serverPid_; }
    const HelloReply& hello() const { return hello_; }
    const std::string& gpuName() const { return gpuName_; }
    const std::string& gpuUuid() const { return gpuUuid_; }  // "GPU-" + 8-4-4-4-12 hexadecimal
    double startMs() const { return startMs_; }              // process creation to the accepted reply
    double launchMs() const { return launchMs_; }            // of that, the time the system took to start it
    bool started() const { return started_; }                // the last start launched a new server
    bool cancelled() const { return cancelled_; }            // the last start was cancelled by the caller
    // The command line the server was started with, each argument quoted as for a log.
    const std::string& commandLine() const { return commandLine_; }

    // Two scene ids that must not be mixed up:
    // the id of the scene the server confirmed holding (LDED); 0 when none. Cleared by every
    // load until its answer and whenever the server goes.
    uint64_t serverSceneId() const { return serverSceneId_; }
    // the id of the newest scene sent, whole or delta: the base of the next delta, which the
    // server may not have confirmed yet; 0 after a failed load.
    uint64_t sentSceneId() const { return loadedSceneId_; }
    // The request id of the running interactive job; 0 when none.
    uint64_t jobId() const { return jobId_; }

private:
    bool pipeUsable() const { return pipe_.isOpen() && !pipe_.isBroken(); }
    bool processExited();
    // Waits up to `ms` for the process to end by itself.
    bool waitExit(uint32_t ms);
    // Terminates with exit code 9, waits up to 5 s, reaps.
    void terminateAndReap();
    // The caller's cancel during a start: stops the server and says so (true), or goes on.
    bool startCancelHook(const std::function<bool()>& cancel, std::string& error);
    bool launch(std::string& error, const std::function<bool()>& cancel);
    bool handshake(double t0, std::string& error, const std::function<bool()>& cancel);
    // Forgets every loaded scene and interactive job of the connection.
    void clearJob();
    // STOP for a LOAD or job; false when it could not be sent.
    bool sendStop(uint64_t requestId);
    // After a hook threw during a render: stops the job and drains its answer (errors unreported).
    void stopAfterClientError(uint64_t requestId, bool stopSent);
    bool send(uint32_t type, uint64_t requestId, const void* record, size_t recordBytes, std::string& error,
              const void* tail = nullptr, size_t tailBytes = 0, uint32_t timeoutMs = kDefaultWriteTimeoutMs);

    ServerConfig config_;
    uint32_t serverPid_ = 0;
    HelloReply hello_{};
    std::string gpuName_;
    std::string gpuUuid_;
    double startMs_ = 0;
    double launchMs_ = 0;
    Pipe pipe_;
    std::optional<Process> process_;  // none: no server
    uint64_t serverSceneId_ = 0;      // confirmed by LDED
    uint64_t nextRequestId_ = 1;
    bool started_ = false;
    bool cancelled_ = false;
    std::string status_;
    uint64_t lastBeat_ = ~uint64_t(0);
    std::string clientFault_;
    uint64_t loadedSceneId_ = 0;  // newest scene sent (see sentSceneId)
    uint64_t jobId_ = 0;
    std::string commandLine_;

    // The interactive session.
    std::map<uint64_t, PendingLoad> pendingLoads_;  // by request id
    SharedMemory frames_;                           // the job's current frame section
    SharedMemory pendingFrames_;                    // sent with a resizing UPDT, not in use yet
    uint32_t jobWidth_ = 0, jobHeight_ = 0;
    uint32_t pendingWidth_ = 0, pendingHeight_ = 0;
    uint64_t pendingUpdateId_ = 0;  // the UPDT that sent pendingFrames_; 0 = none
    bool converged_ = false;
    double lastMessageMs_ = 0;
    double lastProgressMs_ = 0;
};

}  // namespace quorin::ipc
