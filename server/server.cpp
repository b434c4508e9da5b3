/*
 * Runs one client session on three threads. The reader takes messages off the pipe, applies STOP
 * itself and queues the rest; the main thread pops and answers them; the heartbeat reports
 * progress while a job state is set. One mutex and one condition variable serve both the queue and
 * the stop flag. A failed send, a lost connection or an overfull queue leads to requestExit, and
 * shutdownSession joins the threads before it closes the pipe.
 */
#include "server/server.h"

#include <cstdio>

#include "common/elapsed.h"
#include "common/format.h"
#include "common/log.h"
#include "ipc/record_readers.h"

namespace quorin::server {

namespace {

// Lines printed straight to standard output (they must not travel as LOGL).
void printDirect(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// Used for adding and removing alike, so queuedBytes_ returns to 0 with an empty queue. The fixed
// share also bounds messages without payload: 64 MiB / 256 allows 262,144 of them.
uint64_t queuedCost(const ipc::Message& message) { return message.payload.size() + kQueuedMessageBytes; }

}  // namespace

Server::Server(std::string faultName)
    : faultName_(std::move(faultName)), startTime_(std::chrono::steady_clock::now()) {}

Server::~Server() {
    // The threads are normally joined by shutdownSession; a session that never got there (an
    // exception on the way) stops them here.
    if (reader_.joinable() || heartbeat_.joinable()) shutdownSession(exitCode());
}

double Server::msSinceStart() const { return msSince(startTime_); }

bool Server::waitMessage(ipc::Message& out, uint32_t timeoutMs) {
    std::unique_lock lock(mutex_);
    const auto ready = [this] { return !queue_.empty() || stopping_; };
    if (timeoutMs == 0) wake_.wait(lock, ready);
    else wake_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    if (queue_.empty()) return false;
    out = std::move(queue_.front());
    queue_.pop_front();
    queuedBytes_ -= queuedCost(out);
    return true;
}

bool Server::popMessage(ipc::Message& out) {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return false;
    out = std::move(queue_.front());
    queue_.pop_front();
    queuedBytes_ -= queuedCost(out);
    return true;
}

void Server::requeueFront(ipc::Message message) {
    {
        std::lock_guard lock(mutex_);
        queuedBytes_ += queuedCost(message);
        queue_.push_front(std::move(message));
    }
    wake_.notify_all();
}

void Server::requestExit(int code) {
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            stopping_ = true;
            exitCode_ = code;
        }
    }
    wake_.notify_all();
}

bool Server::isStopping() {
    std::lock_guard lock(mutex_);
    return stopping_;
}

int Server::exitCode() {
    std::lock_guard lock(mutex_);
    return exitCode_;
}

uint64_t Server::queuedBytes() {
    std::lock_guard lock(mutex_);
    return queuedBytes_;
}

void Server::startThreads() {
    reader_ = std::thread(&Server::readerThread, this);
    heartbeat_ = std::thread(&Server::heartbeatThread, this);
}

// Must not run on the reader or the heartbeat, since it joins both. The stop flag comes first so
// that they leave their loops; a reader inside receive notices it after about kReaderPollMs at
// most. The pipe is closed when neither can still use it. The result is the argument, even if an
// earlier requestExit stored another code.
int Server::shutdownSession(int code) {
    requestExit(code);
    removeLogForwarding();
    if (reader_.joinable()) reader_.join();
    if (heartbeat_.joinable()) heartbeat_.join();
    pipe_.close();
    return code;
}

bool Server::sendMessage(uint32_t type, uint64_t requestId, const void* record, size_t recordBytes, uint16_t flags,
                         const void* tail, size_t tailBytes) {
    std::string error;
    if (pipe_.send(type, requestId, record, recordBytes, error, flags, tail, tailBytes, kSendTimeoutMs)) return true;
    printDirect("[quorin] pipe send failed: " + error + "\n");
    requestExit(6);
    return false;
}

void Server::sendError(uint64_t requestId, uint32_t code, const std::string& text, bool fatal) {
    printDirect("[quorin] ERROR (request " + std::to_string(requestId) + ", code " + std::to_string(code) +
                (fatal ? ", fatal" : "") + "): " + text + "\n");
    const ipc::ErrorReply reply{code, 0};
    const size_t textBytes = text.size() < ipc::kMaxErrorTextBytes ? text.size() : ipc::kMaxErrorTextBytes;
    sendMessage(ipc::kEror, requestId, &reply, sizeof reply, fatal ? ipc::kFlagFatal : 0, text.data(), textBytes);
}

bool Server::isRequestStopped(uint64_t requestId) const {
    // 0 is the initial value of both stop ids, so without this test request 0 would count as
    // stopped from the start.
    return requestId != 0 && (stopId_.load() == requestId || previousStopId_.load() == requestId);
}

void Server::noteStop(uint64_t requestId) {
    // The old id is copied before the new one replaces it, so a concurrent isRequestStopped still
    // finds it in one of the two places. After STOP 7, 8 and 9 the pair holds 9 and 8, and 7 is
    // forgotten.
    previousStopId_.exchange(stopId_.load());
    stopId_.exchange(requestId);
}

void Server::readerThread() {
    for (;;) {
        if (isStopping()) return;
        ipc::Message message;
        std::string error;
        const int result = pipe_.receive(message, kReaderPollMs, error);
        if (result == ipc::kReceiveTimeout) continue;
        if (result != ipc::kReceiveMessage) {
            printDirect("[quorin] client connection ended: " + error + "\n");
            requestExit(6);
            return;
        }
        if (message.header.type == ipc::kStop) {
            if (const auto id = ipc::readStopRequest(message)) noteStop(*id);
            continue;
        }
        const uint64_t cost = queuedCost(message);
        size_t waiting = 0;
        uint64_t bytes = 0;
        {
            std::lock_guard lock(mutex_);
            // The new message counts too: a payload of exactly 64 MiB costs 67,109,120 bytes with
            // its fixed share and is refused even when the queue is empty.
            if (queuedBytes_ + cost <= kMaxQueuedBytes) {
                queuedBytes_ += cost;
                queue_.push_back(std::move(message));
            } else {
                // Includes the refused message, so it is at least 1 and doubles as the mark of a
                // refusal. The message was not moved from in this branch, so its request id can
                // still be read.
                waiting = queue_.size() + 1;
                bytes = queuedBytes_ + cost;
            }
        }
        // refuseOverflow calls requestExit, which locks the same non-recursive mutex, so the lock
        // must be released first.
        if (waiting > 0) return refuseOverflow(message, waiting, bytes);
        // The heartbeat waits on the same condition variable: notify_one could wake only that
        // thread and leave the main thread asleep.
        wake_.notify_all();
    }
}

void Server::refuseOverflow(const ipc::Message& message, size_t messages, uint64_t bytes) {
    sendError(message.header.requestId, ipc::kErrorBadMessage,
              format("too many requests waiting: %zu messages of %.1f MiB while one is handled (at most %llu MiB may "
                     "wait); the connection is closed",
                     messages, double(bytes) / 1048576.0, (unsigned long long)(kMaxQueuedBytes >> 20)),
              true);
    requestExit(6);
    // The request being handled may run for long: the client sees the end of the connection
    // now, and every later reply of this session fails.
    pipe_.hangUp();
}

void Server::heartbeatThread() {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHeartbeatIntervalMs);
            // The deadline is absolute and the predicate ignores the queue, so a wake-up for a new
            // message neither ends nor lengthens the wait.
            if (wake_.wait_until(lock, deadline, [this] { return stopping_; })) return;
        }
        const uint32_t state = jobState_.load();
        if (state == ipc::kJobIdle || heartbeatSuppressed_.load()) continue;
        ipc::Heartbeat beat;
        beat.msSinceSessionStart = msSinceStart();
        beat.jobState = state;
        beat.progress = passCount();
        std::string error;
        if (!pipe_.send(ipc::kBeat, 0, &beat, sizeof beat, error, 0, nullptr, 0, kSendTimeoutMs)) {
            requestExit(6);
            return;
        }
    }
}

ActiveRequest::ActiveRequest(Server& server, uint32_t jobState, uint64_t requestId)
    : server_(server), previousState_(server.jobState_.exchange(jobState)),
      previousRequest_(server.currentRequestId_.exchange(requestId)) {}

// After an early restore the flag keeps the destructor from overwriting values that a later
// ActiveRequest has set since.
void ActiveRequest::restore() {
    if (restored_) return;
    restored_ = true;
    server_.jobState_.exchange(previousState_);
    server_.currentRequestId_.exchange(previousRequest_);
}

}  // namespace quorin::server
