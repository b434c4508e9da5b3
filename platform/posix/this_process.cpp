// The running process on POSIX.

#include <unistd.h>

#include "platform/this_process.h"

namespace quorin::os {

uint32_t processId() { return static_cast<uint32_t>(::getpid()); }

std::string executablePath() {
    char buffer[4096];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) return {};
    return std::string(buffer, static_cast<size_t>(length));
}

uint32_t userId() { return static_cast<uint32_t>(::geteuid()); }

}  // namespace quorin::os
