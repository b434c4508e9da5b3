// Handles on POSIX: closing descriptors and waiting on them.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

#include "platform/clock.h"
#include "platform/handles.h"

namespace quorin::os {

namespace {

// The deadline is fixed once, so signals do not lengthen the wait: 500 ms interrupted after 200
// continues with 300. A timeout also returns 0, and the callers tell it apart by the empty
// `revents`.
int pollFor(pollfd* fds, nfds_t count, uint32_t timeoutMs) {
    const uint64_t deadline = tickMs() + timeoutMs;
    for (;;) {
        const uint64_t now = tickMs();
        const uint64_t left = now >= deadline ? 0 : deadline - now;
        // Capped because a value above INT_MAX could turn negative, which poll takes as no time
        // limit.
        const int result = ::poll(fds, count, static_cast<int>(std::min<uint64_t>(left, INT_MAX)));
        if (result >= 0) return 0;
        if (errno != EINTR) return errno;
    }
}

int waitFor(int fd, short events, uint32_t timeoutMs, bool& ready) {
    pollfd entry{fd, events, 0};
    const int error = pollFor(&entry, 1, timeoutMs);
    // Tests for any event, since poll also reports hang-ups and errors that were not asked for.
    ready = error == 0 && entry.revents != 0;
    return error;
}

}  // namespace

int closeFd(int fd) {
    // Lets cleanup code pass a descriptor that was never opened or is already closed.
    if (fd < 0) return 0;
    return ::close(fd) == 0 ? 0 : errno;
}

int openNullDevice(bool forWriting, int& fd) {
    fd = ::open("/dev/null", (forWriting ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
    return fd >= 0 ? 0 : errno;
}

int waitReadable(int fd, uint32_t timeoutMs, bool& ready) { return waitFor(fd, POLLIN, timeoutMs, ready); }

int waitWritable(int fd, uint32_t timeoutMs, bool& ready) { return waitFor(fd, POLLOUT, timeoutMs, ready); }

int waitEitherReadable(int first, int second, uint32_t timeoutMs, bool& firstReady, bool& secondReady) {
    pollfd entries[2] = {{first, POLLIN, 0}, {second, POLLIN, 0}};  // poll skips negative descriptors
    const int error = pollFor(entries, 2, timeoutMs);
    // On an error `revents` is not consulted, and both flags become false.
    firstReady = error == 0 && first >= 0 && entries[0].revents != 0;
    secondReady = error == 0 && second >= 0 && entries[1].revents != 0;
    return error;
}

}  // namespace quorin::os
