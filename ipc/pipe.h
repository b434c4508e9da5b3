#pragma once

// One end of the duplex byte channel between a client and its render server, with messages
// framed on top. The client creates the pipe and waits for its server (createServer,
// waitForClient); the server connects to it (connect). Every wait is bounded: sends write under
// a mutex with a time-out, and a write the other side does not take in time breaks the pipe for
// good. Failures are reported through the results and the error texts; nothing here throws.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "ipc/message.h"

namespace quorin::ipc {

// The kernel buffer asked for in each direction, and the largest piece one write hands over.
inline constexpr uint32_t kPipeBufferBytes = 1048576;
// The size of each read from the pipe.
inline constexpr size_t kPipeReadBytes = 65536;
inline constexpr uint32_t kDefaultWriteTimeoutMs = 10000;

enum WaitResult : int { kWaitConnected = 0, kWaitTimeout = 1, kWaitProcessExited = 2, kWaitError = 3 };
enum ReceiveResult : int { kReceiveMessage = 0, kReceiveTimeout = 1, kReceiveClosed = 2, kReceiveError = 3 };

class Pipe {
public:
    Pipe() = default;
    ~Pipe();
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    // Client: creates the pipe named by `path` (a "\\.\pipe\" path, or a socket file path). Only
    // the first instance of a name can exist: a taken name fails.
    bool createServer(const std::string& path, std::string& error);
    // Client: waits up to `timeoutMs` for the one peer. `processHandle` (a process descriptor
    // from os::openProcessHandle, or -1) ends the wait when that process exits first. Once a
    // peer is taken the name is released, so later connects fail as to a busy pipe.
    int waitForClient(uint32_t timeoutMs, int processHandle, std::string& error);
    // Server: connects to the pipe, retrying for about a second while it is busy or missing.
    bool connect(const std::string& path, std::string& error);

    // Waits up to `timeoutMs` for one whole message. One thread at a time.
    int receive(Message& message, uint32_t timeoutMs, std::string& error);
    // Sends one message (record then tail) as one piece of the stream; safe from several threads.
    bool send(uint32_t type, uint64_t requestId, const void* record, size_t recordBytes, std::string& error,
              uint16_t flags = 0, const void* tail = nullptr, size_t tailBytes = 0,
              uint32_t timeoutMs = kDefaultWriteTimeoutMs);
    // Writes bytes as they are (test faults that break the framing on purpose).
    bool sendRaw(const void* bytes, size_t length, std::string& error);

    // Ends the connection in both directions but keeps the descriptor until close(): the peer
    // reads what was sent, then the end of the stream; later sends and receives here fail. Safe
    // while another thread sends or receives.
    void hangUp();
    // Closes the pipe, waiting for a send in progress to finish first, so that no send ever
    // writes to a descriptor number the system has handed out again. Returns whether a write
    // time-out had broken the pipe. Must not run while another thread receives.
    bool close();

    // Bytes the peer sent that no receive has taken as a message yet: read into this end's
    // buffer or still waiting in the system. 0 when closed or unreadable. The receiving thread.
    uint32_t pendingBytes() const;

    bool isOpen() const { return fd_ >= 0; }
    bool isBroken() const { return broken_.load(); }
    // The connected peer's process and user id as the kernel recorded them at connection time;
    // 0 and none when not connected or unreadable.
    uint32_t peerPid() const;
    std::optional<uint32_t> peerUid() const;

private:
    bool parseMessage(Message& message, std::string& error, bool& badHeader);
    // Writes all bytes in pieces of at most kPipeBufferBytes, each within `timeoutMs`. The send
    // mutex is held.
    bool writeAll(const void* bytes, size_t length, uint32_t timeoutMs, std::string& error);
    void adopt(int fd);

    std::atomic<int> fd_{-1};  // the connected channel; changed only under the send mutex
    int listener_ = -1;        // client end until the peer is taken
    std::string listenPath_;
    std::atomic<bool> broken_{false};
    ReceiveBuffer received_;
    std::mutex sendMutex_;
};

}  // namespace quorin::ipc
