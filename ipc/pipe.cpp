/*
 * Carries framed messages over one local stream socket. createServer() and waitForClient() on one
 * side, or connect() on the other, end in adopt(), which stores the descriptor in fd_. Outgoing
 * messages are encoded into one buffer and pushed out by writeAll() under sendMutex_, while
 * incoming bytes gather in received_, without that lock, until a whole message can be parsed. A
 * write that stalls too long sets broken_, and sends and receives then refuse to start until
 * close() clears it. Both createServer() and connect() begin with close(), so one object can serve
 * several connections in turn.
 */
#include "ipc/pipe.h"

#include <algorithm>
#include <cerrno>

#include "common/format.h"
#include "ipc/error_text.h"
#include "platform/clock.h"
#include "platform/handles.h"
#include "platform/local_socket.h"

namespace quorin::ipc {

namespace {

constexpr int kConnectAttempts = 50;
constexpr uint32_t kConnectRetryMs = 20;
constexpr uint32_t kClientWaitSliceMs = 50;
constexpr uint32_t kRawWriteTimeoutMs = 10000;

// Elapsed time is compared before the subtraction because the values are unsigned: with a time-out
// of 100 and 130 ms gone, 100 - 130 would wrap to a huge wait instead of giving 0. The result
// never exceeds timeoutMs, so callers can narrow it to 32 bits.
uint64_t msLeft(uint64_t start, uint32_t timeoutMs) {
    const uint64_t elapsed = os::tickMs() - start;
    return elapsed >= timeoutMs ? 0 : timeoutMs - elapsed;
}

}  // namespace

Pipe::~Pipe() { close(); }

// Takes the send mutex itself, and that mutex is not recursive, so a caller must not hold it.
void Pipe::adopt(int fd) {
    std::lock_guard lock(sendMutex_);
    fd_ = fd;
}

bool Pipe::createServer(const std::string& path, std::string& error) {
    close();
    int fd = -1;
    int failure = os::openLocalSocket(kPipeBufferBytes, fd);
    if (!failure) failure = os::bindLocal(fd, path);
    if (failure) {
        // The path is left alone here because the bind did not succeed, so the name may belong to
        // another process. Only after a successful bind does closeListener() get the path as well.
        os::closeFd(fd);
        error = "cannot create the pipe " + path + ": " + systemErrorText(failure);
        return false;
    }
    if (const int listenFailure = os::listenOn(fd, 1)) {
        os::closeListener(fd, path);
        error = "listen: " + systemErrorText(listenFailure);
        return false;
    }
    listener_ = fd;
    listenPath_ = path;
    return true;
}

// The checks after each poll have a fixed order: a waiting peer wins over an exited process, and
// both win over the time-out. A time-out of 0 still polls once.
int Pipe::waitForClient(uint32_t timeoutMs, int processHandle, std::string& error) {
    if (fd_ >= 0) return kWaitConnected;
    if (listener_ < 0) {
        error = "pipe not created";
        return kWaitError;
    }
    const uint64_t start = os::tickMs();
    for (;;) {
        const uint64_t left = msLeft(start, timeoutMs);
        bool peerWaiting = false, processExited = false;
        // The remaining time is taken before the poll, so the deadline is declared only after a
        // last poll of length 0. If nothing happens, 120 ms is waited as 50, 50, 20 and then 0.
        const uint32_t slice = static_cast<uint32_t>(std::min<uint64_t>(left, kClientWaitSliceMs));
        if (const int failure = os::waitEitherReadable(listener_, processHandle, slice, peerWaiting, processExited)) {
            error = "poll: " + systemErrorText(failure);
            return kWaitError;
        }
        if (peerWaiting) {
            int fd = -1;
            const int failure = os::acceptPeer(listener_, kPipeBufferBytes, fd);
            if (!failure) {
                // One peer only: without a listener the name is free and further connects fail.
                os::closeListener(listener_, listenPath_);
                // Forgetting the number keeps close() from closing it a second time, when it might
                // already name another descriptor.
                listener_ = -1;
                adopt(fd);
                return kWaitConnected;
            }
            // These two errors mean that the waiting connection was gone by the time it was
            // accepted. The listener is still good, so the loop goes on, subject to the exit and
            // time-out checks below.
            if (failure != EAGAIN && failure != ECONNABORTED) {
                error = "pipe connect: " + systemErrorText(failure);
                return kWaitError;
            }
        }
        if (processExited) {
            error = "the server process exited before connecting";
            return kWaitProcessExited;
        }
        if (left == 0) {
            error = "timeout waiting for the server to connect";
            return kWaitTimeout;
        }
    }
}

bool Pipe::connect(const std::string& path, std::string& error) {
    close();
    for (int attempt = 1; attempt <= kConnectAttempts; ++attempt) {
        int fd = -1;
        int failure = os::openLocalSocket(kPipeBufferBytes, fd);
        if (!failure) failure = os::connectLocal(fd, path);
        if (!failure) {
            adopt(fd);
            return true;
        }
        os::closeFd(fd);
        // Only a busy or missing name is worth another attempt, each with a fresh socket; any
        // other failure ends the call at once.
        if (!os::isBusyOrMissing(failure)) {
            error = "cannot open the pipe " + path + ": " + systemErrorText(failure);
            return false;
        }
        // No sleep follows the last attempt, so 50 attempts sleep 49 times 20 ms, 980 ms in all.
        if (attempt < kConnectAttempts) os::sleepMs(kConnectRetryMs);
    }
    error = "cannot open the pipe " + path + " (busy or missing)";
    return false;
}

bool Pipe::parseMessage(Message& message, std::string& error, bool& badHeader) {
    return received_.parseMessage(message, error, badHeader);
}

// Parsing comes before reading, so a message already buffered is returned without touching the
// socket. The deadline is looked at only when the socket has nothing to give, and it covers the
// whole message, not each read. After a time-out the bytes of a partial message stay in received_
// and the next call continues from them.
int Pipe::receive(Message& message, uint32_t timeoutMs, std::string& error) {
    const int fd = fd_;
    if (fd < 0 || broken_) {
        error = broken_ ? "pipe broken by a write timeout" : "pipe closed";
        return kReceiveClosed;
    }
    const uint64_t start = os::tickMs();
    for (;;) {
        bool badHeader = false;
        if (parseMessage(message, error, badHeader)) return kReceiveMessage;
        if (badHeader) return kReceiveError;

        const os::Transfer read = os::receiveSome(fd, received_.reserve(kPipeReadBytes), kPipeReadBytes);
        if (read.bytes > 0) {
            received_.commit(read.bytes);
            continue;
        }
        // Zero bytes without an error is the end of the stream. Whole messages read before it have
        // been returned by then; an incomplete one is never delivered.
        if (read.error == 0 || os::isPeerGone(read.error)) {
            error = "the other side closed the pipe";
            return kReceiveClosed;
        }
        if (read.error != EAGAIN) {
            error = "pipe read: " + systemErrorText(read.error);
            return kReceiveError;
        }
        const uint64_t left = msLeft(start, timeoutMs);
        bool readable = false;
        if (const int failure = os::waitReadable(fd, static_cast<uint32_t>(left), readable)) {
            error = "pipe wait: " + systemErrorText(failure);
            return kReceiveError;
        }
        if (!readable) return kReceiveTimeout;
    }
}

uint32_t Pipe::pendingBytes() const {
    const int fd = fd_;
    if (fd < 0) return 0;
    uint32_t waiting = 0;
    if (os::pendingInput(fd, waiting) != 0) return 0;
    // Added in 64 bits and then capped, so that a large sum cannot wrap to a small count.
    const uint64_t total = uint64_t(waiting) + received_.size();
    return static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
}

bool Pipe::send(uint32_t type, uint64_t requestId, const void* record, size_t recordBytes, std::string& error,
                uint16_t flags, const void* tail, size_t tailBytes, uint32_t timeoutMs) {
    // Held until the last byte is written: messages from different threads cannot interleave, and
    // close() cannot retire the descriptor halfway through.
    std::lock_guard lock(sendMutex_);
    if (fd_ < 0 || broken_) {
        error = broken_ ? "pipe broken by an earlier write timeout" : "pipe closed";
        return false;
    }
    const uint64_t payload = static_cast<uint64_t>(recordBytes) + tailBytes;
    // Refused before anything is written, so the stream stays in step and the pipe remains usable.
    if (payload > kMaxPayloadBytes) {
        error = format("message payload too large (%llu bytes)", static_cast<unsigned long long>(payload));
        return false;
    }
    const std::vector<uint8_t> bytes = encodeMessage(type, requestId, flags, record, recordBytes, tail, tailBytes);
    return writeAll(bytes.data(), bytes.size(), timeoutMs, error);
}

bool Pipe::sendRaw(const void* bytes, size_t length, std::string& error) {
    std::lock_guard lock(sendMutex_);
    if (fd_ < 0 || broken_) {
        error = "pipe closed";
        return false;
    }
    return writeAll(bytes, length, kRawWriteTimeoutMs, error);
}

// Each piece has its own deadline, so a long message may take several time-outs in total. A buffer
// of 2.5 MiB goes out as pieces of 1 MiB, 1 MiB and 0.5 MiB, and with 10 s each it may take up to
// about 30 s. A length of 0 succeeds without writing.
bool Pipe::writeAll(const void* bytes, size_t length, uint32_t timeoutMs, std::string& error) {
    const auto* data = static_cast<const uint8_t*>(bytes);
    const int fd = fd_;
    size_t done = 0;
    while (done < length) {
        const size_t pieceEnd = done + std::min<size_t>(length - done, kPipeBufferBytes);
        const uint64_t pieceStart = os::tickMs();  // the time-out applies to each piece
        while (done < pieceEnd) {
            const os::Transfer written = os::sendSome(fd, data + done, pieceEnd - done);
            if (written.bytes > 0) {
                done += written.bytes;
                continue;
            }
            if (written.error != EAGAIN) {
                error = "pipe write: " + systemErrorText(written.error);
                return false;
            }
            bool writable = false;
            const int failure = os::waitWritable(fd, static_cast<uint32_t>(msLeft(pieceStart, timeoutMs)), writable);
            if (failure || !writable) {
                // Part of a message may be on the wire: the stream cannot be used any more.
                broken_ = true;
                error = "pipe write timed out (the other side does not read); the connection is closed";
                return false;
            }
        }
    }
    return true;
}

// Waits for a send in progress, since it needs the same mutex. fd_ is not changed, so isOpen()
// stays true and a receiver holding a copy of the number still refers to this socket.
void Pipe::hangUp() {
    std::lock_guard lock(sendMutex_);
    if (fd_ >= 0) os::shutdownSocket(fd_);
}

bool Pipe::close() {
    std::lock_guard lock(sendMutex_);
    if (listener_ >= 0) os::closeListener(listener_, listenPath_);
    listener_ = -1;
    listenPath_.clear();
    os::closeFd(fd_.exchange(-1));
    // Bytes left from the old connection would otherwise be parsed as the start of the next one's
    // stream.
    received_.clear();
    return broken_.exchange(false);
}

uint32_t Pipe::peerPid() const {
    const int fd = fd_;
    uint32_t pid = 0, uid = 0;
    if (fd < 0 || os::peerCredentials(fd, pid, uid) != 0) return 0;
    return pid;
}

// Absence is reported as an empty optional because 0 is a real user id, that of root; peerPid()
// can use 0 for it.
std::optional<uint32_t> Pipe::peerUid() const {
    const int fd = fd_;
    uint32_t pid = 0, uid = 0;
    if (fd < 0 || os::peerCredentials(fd, pid, uid) != 0) return std::nullopt;
    return uid;
}

}  // namespace quorin::ipc
