#pragma once

// The server's session: the client's pipe, the queue that the reader thread fills and the main
// thread empties one request at a time, the stop flag with the first exit code asked for, the
// state the heartbeat reports, and the functions every request handler answers through.
//
// Threads: the main thread (request loop, handlers, every reply but BEAT), the reader (takes
// messages off the pipe; acts on STOP at once and never queues it; holds at most
// kMaxQueuedBytes), the heartbeat (BEAT every 500 ms while a LOAD or a render runs). mutex_
// guards the queue, the stop flag and the exit code; the rest of the shared state is atomic.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "ipc/message.h"
#include "ipc/pipe.h"
#include "ipc/records.h"

namespace quorin::server {

// Write time-out of every message the server sends.
inline constexpr uint32_t kSendTimeoutMs = 10000;
// The reader's receive time-out: how soon it notices that the session stops.
inline constexpr uint32_t kReaderPollMs = 500;
inline constexpr uint32_t kHeartbeatIntervalMs = 500;
// The most the reader holds for the main thread: requests that wait while one is handled (a
// client sends little more than a STOP during a render). Each message counts its payload and
// kQueuedMessageBytes for its header and bookkeeping. A client that sends more gets a fatal
// EROR 1 and the connection is closed (exit code 6).
inline constexpr uint64_t kMaxQueuedBytes = 64ull << 20;
inline constexpr uint64_t kQueuedMessageBytes = 256;

class Server {
public:
    // `faultName`: the armed test fault, empty when none. The session clock starts here.
    explicit Server(std::string faultName);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    ipc::Pipe pipe_;

    // ---- The queue and the end of the session

    // Takes the front message; timeoutMs 0 waits without limit. True whenever a message was
    // queued (also once the session stops); false when the session stops with the queue empty,
    // or when the time-out passed.
    bool waitMessage(ipc::Message& out, uint32_t timeoutMs);
    // Takes the front message only if one is queued already; never waits.
    bool popMessage(ipc::Message& out);
    // Puts a message back at the front of the queue and wakes the waiters (an interactive job
    // hands the request that ends it to the request loop this way).
    void requeueFront(ipc::Message message);
    // Asks the session to end with `code`; the first request wins. Wakes every waiter.
    void requestExit(int code);
    bool isStopping();
    int exitCode();
    // What the queued messages count against kMaxQueuedBytes.
    uint64_t queuedBytes();

    // Starts the reader and the heartbeat.
    void startThreads();
    // requestExit(code), log forwarding removed, threads joined, pipe closed; returns `code`.
    int shutdownSession(int code);

    // ---- Replies

    // Pipe::send with the server's write time-out. A failure prints "pipe send failed", asks for
    // exit code 6 and returns false.
    bool sendMessage(uint32_t type, uint64_t requestId, const void* record, size_t recordBytes, uint16_t flags = 0,
                     const void* tail = nullptr, size_t tailBytes = 0);
    // Prints the EROR notice, then sends EROR (the text cut to 64,000 bytes); fatal sets flag 1.
    void sendError(uint64_t requestId, uint32_t code, const std::string& text, bool fatal);

    // A LOAD or job id counts as stopped when it is one of the two most recent STOP ids.
    bool isRequestStopped(uint64_t requestId) const;
    // The reader's handling of STOP: the newest id first, the previous one kept.
    void noteStop(uint64_t requestId);

    double msSinceStart() const;

    // ---- State shared with the heartbeat and logging threads
    std::atomic<uint64_t> stopId_{0};
    std::atomic<uint64_t> previousStopId_{0};
    std::atomic<uint32_t> jobState_{ipc::kJobIdle};
    std::atomic<uint64_t> currentRequestId_{0};  // LOGL lines carry it
    std::atomic<bool> heartbeatSuppressed_{false};
    // The armed test fault; read and changed by the main thread only.
    std::string faultName_;
    const std::chrono::steady_clock::time_point startTime_;

private:
    void readerThread();
    void heartbeatThread();
    // The reader's end when the client sent more than may wait: EROR, exit code 6, hang up.
    void refuseOverflow(const ipc::Message& message, size_t messages, uint64_t bytes);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<ipc::Message> queue_;
    uint64_t queuedBytes_ = 0;
    bool stopping_ = false;
    int exitCode_ = 0;

    std::thread reader_;
    std::thread heartbeat_;
};

// While a request is handled: the job state and request id the heartbeat and the log lines
// report, put back as they were when the scope ends.
class ActiveRequest {
public:
    ActiveRequest(Server& server, uint32_t jobState, uint64_t requestId);
    ~ActiveRequest() { restore(); }
    ActiveRequest(const ActiveRequest&) = delete;
    ActiveRequest& operator=(const ActiveRequest&) = delete;
    // Puts the previous values back now (idempotent).
    void restore();

private:
    Server& server_;
    uint32_t previousState_;
    uint64_t previousRequest_;
    bool restored_ = false;
};

// The log sink: every log line also goes to the client as LOGL, tagged with the current
// request id, while a server is installed. Lines a forwarding thread itself logs are not sent
// again. Installing and removing are safe while other threads log.
void installLogForwarding(Server* server);
void removeLogForwarding();
void forwardLogLine(const char* line, void* unused);

}  // namespace quorin::server
