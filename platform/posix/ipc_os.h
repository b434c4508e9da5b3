#pragma once

// The operating-system services under the pipe transport and the shared-memory sections: local
// stream sockets, POSIX shared memory, process handles, the monotonic clock, error texts and
// text conversion. Nothing here throws or writes a message: every call that can fail returns an
// errno value (0 = success) and the caller decides what the failure means and how it reads.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorin::os {

// ---- Errors, time, processes, text

// The system's own text for an errno value ("No such file or directory"); empty when it has none.
std::string errorMessage(int code);

// Milliseconds of the monotonic clock (never goes back, unaffected by clock changes).
uint64_t tickMs();

uint32_t processId();
// The running program's own file (/proc/self/exe); empty when it cannot be read.
std::string executablePath();
void sleepMs(uint32_t ms);

// Whether a number names a process at all: 1 to the largest pid_t. Zero, and numbers that a
// signed pid_t would read as negative (which address process groups or every process), do not.
bool isValidProcessId(uint32_t pid);

// A handle that becomes readable once the process has exited (a pidfd); 0 or errno. A number
// that is no valid process id fails with ESRCH, without asking the system.
int openProcessHandle(uint32_t pid, int& handle);

// Whether the process exists (it may belong to another user). An invalid id never exists.
bool processExists(uint32_t pid);

// Closes a descriptor unless it is negative.
void closeFd(int fd);

// UTF-8 <-> wchar_t (UTF-32). Malformed input becomes U+FFFD, one for each byte (or unit) that
// cannot be converted; the rest converts as it is.
std::wstring utf8ToWide(std::string_view utf8);
std::string wideToUtf8(std::wstring_view wide);
// UTF-16 little-endian bytes -> UTF-8, likewise; an odd last byte is dropped.
std::string utf16LeToUtf8(std::string_view bytes);

// ---- Local stream sockets
//
// A path that begins with the pipe prefix "\\.\pipe\" names a socket in the abstract namespace
// (the address is a NUL byte followed by the whole path); any other path is a socket file.

// A non-blocking, close-on-exec stream socket with both kernel buffers asked to be `bufferBytes`.
int openLocalSocket(uint32_t bufferBytes, int& fd);
// Binds `fd` to the path; a path in use fails with EADDRINUSE.
int bindLocal(int fd, const std::string& path);
int listenOn(int fd, int backlog);
// Closes a listener and, for a socket file, removes the file it bound.
void closeListener(int fd, const std::string& path);
// Takes one waiting peer as a non-blocking, close-on-exec socket with the given buffer sizes.
int acceptPeer(int listener, uint32_t bufferBytes, int& fd);
int connectLocal(int fd, const std::string& path);

// The listener of the path is missing, closed or has no room for another peer: worth a retry.
bool isBusyOrMissing(int error);
// The peer closed its end (as seen by a read or a write).
bool isPeerGone(int error);

// One non-blocking transfer. `bytes` > 0: moved; 0 with error 0: the peer closed (reads only);
// otherwise `error` says why (EAGAIN: nothing could move now). EINTR is retried.
struct Transfer {
    size_t bytes = 0;
    int error = 0;
};
Transfer receiveSome(int fd, void* data, size_t capacity);
// Never raises SIGPIPE: a closed peer is reported as EPIPE.
Transfer sendSome(int fd, const void* data, size_t length);

// Waits up to `timeoutMs` until `fd` can be read (or written); `ready` tells whether it can, or
// whether the peer went away (which a following transfer then reports). 0 or errno; EINTR is
// retried with the time that is left.
int waitReadable(int fd, uint32_t timeoutMs, bool& ready);
int waitWritable(int fd, uint32_t timeoutMs, bool& ready);
// Waits on two descriptors at once (a negative one is left out); each flag tells whether that
// descriptor became readable.
int waitEitherReadable(int first, int second, uint32_t timeoutMs, bool& firstReady, bool& secondReady);

// Process and user id of the peer as the kernel recorded them when the connection was made.
int peerCredentials(int fd, uint32_t& pid, uint32_t& uid);

// Bytes that arrived on a socket and have not been read yet.
int pendingInput(int fd, uint32_t& bytes);

// Ends both directions of a connection without closing its descriptor: the peer reads the end
// of the stream once it has taken what was sent, and its writes fail.
int shutdownSocket(int fd);

// ---- Shared memory objects (named "/" + name)

// Creates a new object of exactly `size` bytes, backed by memory now (a full /dev/shm fails
// here, not with SIGBUS on first touch), readable and writable by this user only. An existing
// name fails with EEXIST. On failure nothing is left behind.
int createSharedObject(const std::string& name, uint64_t size, int& fd);
// Opens an existing object without following a link and without waiting: a FIFO at the name
// opens at once (and is then told apart by sharedObjectInfo), a link fails with ELOOP, a folder
// opened for writing with EISDIR.
int openSharedObject(const std::string& name, bool writable, int& fd);
int sharedObjectSize(int fd, uint64_t& size);

// What an open object is: its size, whether it is a regular file (else the kind of file it is:
// "a FIFO", "a folder", ...) and its owner.
struct SharedObjectInfo {
    uint64_t size = 0;
    bool regular = false;
    const char* kind = "";
    uint32_t uid = 0;
};
int sharedObjectInfo(int fd, SharedObjectInfo& info);
uint32_t userId();

// Reads up to `bytes` from `offset` through the descriptor (never through a mapping, so an
// object cut meanwhile shows as an early end, not as a fault); `done` tells how many came.
int readSharedObject(int fd, uint64_t offset, void* out, uint64_t bytes, uint64_t& done);
int removeSharedObject(const std::string& name);
// Maps `bytes` of the object shared between processes.
int mapShared(int fd, uint64_t bytes, bool writable, void*& view);
void unmapShared(void* view, uint64_t bytes);

// Removes this user's objects named `prefix` + "<pid>-..." whose process no longer exists (left
// behind by a program that crashed); returns how many went.
unsigned removeOrphanedSharedObjects(std::string_view prefix);

}  // namespace quorin::os
