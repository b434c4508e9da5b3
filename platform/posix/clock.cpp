// The monotonic clock on POSIX.

#include <time.h>

#include <cerrno>

#include "platform/clock.h"

namespace quorin::os {

uint64_t tickMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

void sleepMs(uint32_t ms) {
    // 1500 ms becomes 1 s and 500000000 ns. An interrupted nanosleep stores the unslept rest in
    // `left`, so the next round sleeps only that.
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {}
}

}  // namespace quorin::os
