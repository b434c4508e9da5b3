// The running process on POSIX.

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/this_process.h"

namespace quorin::os {

uint32_t processId() { return static_cast<uint32_t>(::getpid()); }

int findExecutablePath(std::string& path) {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return errno;
        // A link as long as the buffer may have been cut: read it again with room to spare.
        if (static_cast<size_t>(length) < buffer.size()) {
            path.assign(buffer.data(), static_cast<size_t>(length));
            return 0;
        }
        if (buffer.size() >= (1u << 20)) return ENAMETOOLONG;
        buffer.resize(buffer.size() * 2);
    }
}

std::string executablePath() {
    std::string path;
    return findExecutablePath(path) == 0 ? path : std::string();
}

uint32_t userId() { return static_cast<uint32_t>(::geteuid()); }

int peakMemoryBytes(uint64_t& bytes) {
    struct rusage usage {};
    if (::getrusage(RUSAGE_SELF, &usage) != 0) return errno;
    bytes = static_cast<uint64_t>(usage.ru_maxrss) * 1024;  // Linux reports KiB
    return 0;
}

}  // namespace quorin::os
