// The running process on POSIX.

#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/this_process.h"

extern char** environ;

namespace quorin::os {

uint32_t processId() { return static_cast<uint32_t>(::getpid()); }

uint32_t threadId() { return static_cast<uint32_t>(::gettid()); }

// Reads the link into a buffer that doubles from 4096 bytes until the path fits with at least one
// byte to spare. `path` is assigned only on success; a path that still fills the buffer at 1 MiB
// gives ENAMETOOLONG.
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

std::vector<std::string> commandLine() {
    // The arguments, each ended by a NUL byte.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    for (size_t start = 0; start < all.size();) {
        // If the last argument has no NUL, find returns npos and min turns that into the end of
        // the data. For "a", NUL, NUL, "b", NUL the loop yields "a", an empty argument and "b", so
        // empty arguments keep their place.
        const size_t end = std::min(all.find('\0', start), all.size());
        arguments.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

std::vector<std::string> environmentEntries() {
    std::vector<std::string> entries;
    // The list ends with a null pointer, and `environ` itself can be null after clearenv, hence
    // both checks.
    for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
    return entries;
}

uint32_t userId() { return static_cast<uint32_t>(::geteuid()); }

std::string userHomeFolder() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry gives 0 with `found` null, so both are checked. pw_dir points into
    // `buffer`, so the returned string must be a copy made before the buffer goes.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

int peakMemoryBytes(uint64_t& bytes) {
    struct rusage usage {};
    if (::getrusage(RUSAGE_SELF, &usage) != 0) return errno;
    // Widened before multiplying, so the product is formed in 64 bits: 2048 becomes 2097152.
    bytes = static_cast<uint64_t>(usage.ru_maxrss) * 1024;  // Linux reports KiB
    return 0;
}

}  // namespace quorin::os
