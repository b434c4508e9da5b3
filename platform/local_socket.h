#pragma once

// Local stream sockets: the stand-in for byte-mode named pipes.
// Nothing here throws or writes a message: a call that can fail returns an errno value
// (0 = success) and the caller decides what the failure means and how it reads.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/handles.h"

namespace quorin::os {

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

// One non-blocking transfer (see Transfer in handles.h); EAGAIN: nothing could move now.
Transfer receiveSome(int fd, void* data, size_t capacity);
// Never raises SIGPIPE: a closed peer is reported as EPIPE.
Transfer sendSome(int fd, const void* data, size_t length);

// Process and user id of the peer as the kernel recorded them when the connection was made.
int peerCredentials(int fd, uint32_t& pid, uint32_t& uid);

// Bytes that arrived on a socket and have not been read yet.
int pendingInput(int fd, uint32_t& bytes);

// Ends both directions of a connection without closing its descriptor: the peer reads the end
// of the stream once it has taken what was sent, and its writes fail.
int shutdownSocket(int fd);

}  // namespace quorin::os
