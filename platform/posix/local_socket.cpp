// Local stream sockets: the stand-in for a byte-mode named pipe.

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>

#include "platform/local_socket.h"

namespace quorin::os {

namespace {

constexpr std::string_view kPipePrefix = "\\\\.\\pipe\\";

// A name with the pipe prefix goes into Linux's abstract namespace and leaves no file; other paths
// become socket files.
bool isAbstract(const std::string& path) { return path.starts_with(kPipePrefix); }

// The socket address of a path; ENAMETOOLONG when it does not fit.
int addressOf(const std::string& path, sockaddr_un& address, socklen_t& length) {
    // The zeros supply both the NUL that marks an abstract name and the terminator of a file path,
    // since memcpy writes neither.
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const size_t offset = isAbstract(path) ? 1 : 0;  // abstract: a leading NUL, no terminator
    const size_t room = sizeof address.sun_path - (isAbstract(path) ? 0 : 1);
    // With Linux's 108-byte sun_path both forms hold up to 107 characters. An empty path is
    // refused with the same error.
    if (path.empty() || offset + path.size() > room) return ENAMETOOLONG;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    // The length delimits an abstract name, so padding zeros must not be counted. With sun_path at
    // offset 2, "/tmp/q" gives 2 + 0 + 6 + 1 = 9, and a 12-character pipe name gives 2 + 1 + 12 +
    // 0 = 15.
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (offset ? 0 : 1));
    return 0;
}

void setBuffers(int fd, uint32_t bytes) {
    // A hint: the kernel caps it (net.core.wmem_max / rmem_max) and a refusal costs only speed.
    const int size = static_cast<int>(std::min<uint32_t>(bytes, INT_MAX));
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

}  // namespace

int openLocalSocket(uint32_t bufferBytes, int& fd) {
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    setBuffers(fd, bufferBytes);
    return 0;
}

int bindLocal(int fd, const std::string& path) {
    sockaddr_un address;
    socklen_t length = 0;
    if (const int error = addressOf(path, address, length)) return error;
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 ? 0 : errno;
}

int listenOn(int fd, int backlog) { return ::listen(fd, backlog) == 0 ? 0 : errno; }

void closeListener(int fd, const std::string& path) {
    if (fd < 0) return;
    ::close(fd);
    // A socket file outlives its descriptor and would make the next bind fail with EADDRINUSE; an
    // abstract name goes with its socket.
    if (!isAbstract(path)) ::unlink(path.c_str());
}

int acceptPeer(int listener, uint32_t bufferBytes, int& fd) {
    do {
        // On Linux an accepted socket does not inherit the listener's non-blocking flag, so it is
        // requested here again.
        fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    setBuffers(fd, bufferBytes);
    return 0;
}

int connectLocal(int fd, const std::string& path) {
    sockaddr_un address;
    socklen_t length = 0;
    if (const int error = addressOf(path, address, length)) return error;
    // A local connect completes at once or fails at once; EINTR leaves nothing half-done.
    return ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 ? 0 : errno;
}

// A local connect gives ENOENT without a socket file, ECONNREFUSED without a listener, and EAGAIN
// when a non-blocking socket meets a full backlog.
bool isBusyOrMissing(int error) {
    return error == ENOENT || error == ECONNREFUSED || error == EAGAIN || error == EINTR;
}

// An orderly close is not among these: receiveSome reports it as zero bytes with no error.
bool isPeerGone(int error) { return error == ECONNRESET || error == EPIPE; }

Transfer receiveSome(int fd, void* data, size_t capacity) {
    for (;;) {
        const ssize_t got = ::recv(fd, data, capacity, MSG_DONTWAIT);
        if (got >= 0) return {static_cast<size_t>(got), 0};
        if (errno != EINTR) return {0, errno == EWOULDBLOCK ? EAGAIN : errno};
    }
}

Transfer sendSome(int fd, const void* data, size_t length) {
    for (;;) {
        // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of a SIGPIPE, which by
        // default ends the process. The count sent may be less than length.
        const ssize_t sent = ::send(fd, data, length, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent >= 0) return {static_cast<size_t>(sent), 0};
        if (errno != EINTR) return {0, errno == EWOULDBLOCK ? EAGAIN : errno};
    }
}

int shutdownSocket(int fd) { return ::shutdown(fd, SHUT_RDWR) == 0 ? 0 : errno; }

int pendingInput(int fd, uint32_t& bytes) {
    int waiting = 0;
    bytes = 0;
    if (::ioctl(fd, FIONREAD, &waiting) != 0) return errno;
    bytes = static_cast<uint32_t>(std::max(waiting, 0));
    return 0;
}

int peerCredentials(int fd, uint32_t& pid, uint32_t& uid) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // The kernel recorded these when the connection was set up, so they do not follow later
    // changes in the peer. On failure pid and uid stay untouched.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return errno;
    pid = static_cast<uint32_t>(credentials.pid);
    uid = static_cast<uint32_t>(credentials.uid);
    return 0;
}

}  // namespace quorin::os
