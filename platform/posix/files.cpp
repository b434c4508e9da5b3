// Files on POSIX: open(2) and its relatives.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"

namespace quorin::os {

namespace {

// The open call has finished by the time `result` arrives, so errno is still its own. On failure
// `fd` becomes negative.
int openedOrError(int result, int& fd) {
    fd = result;
    return result >= 0 ? 0 : errno;
}

}  // namespace

int openForWriting(const std::string& path, const WriteMode& mode, int& fd) {
    using Existing = WriteMode::Existing;
    // With none of the three optional flags below, an existing file keeps its contents and is
    // overwritten from the start.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    if (mode.existing == Existing::Truncate) flags |= O_TRUNC;
    if (mode.existing == Existing::Append) flags |= O_APPEND;
    if (mode.existing == Existing::Refuse) flags |= O_EXCL;
    if (!mode.followLinks) flags |= O_NOFOLLOW;
    return openedOrError(::open(path.c_str(), flags, mode.ownerOnly ? 0600 : 0644), fd);
}

// O_NOFOLLOW concerns the last part of the path only: a link there fails with ELOOP, while links
// among the folders above are still followed.
int openForReading(const std::string& path, bool followLinks, int& fd) {
    return openedOrError(::open(path.c_str(), O_RDONLY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW)), fd);
}

// May deliver fewer bytes than `capacity`; success with `got` at 0 marks the end of the file for a
// nonzero capacity.
int readSome(int fd, void* data, size_t capacity, size_t& got) {
    got = 0;
    for (;;) {
        const ssize_t n = ::read(fd, data, capacity);
        if (n >= 0) {
            got = static_cast<size_t>(n);
            return 0;
        }
        if (errno != EINTR) return errno;
    }
}

// pread leaves the descriptor's position alone, so this does not disturb readSome.
int readAt(int fd, uint64_t offset, void* data, size_t capacity, size_t& got) {
    got = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, data, capacity, static_cast<off_t>(offset));
        if (n >= 0) {
            got = static_cast<size_t>(n);
            return 0;
        }
        if (errno != EINTR) return errno;
    }
}

int openFileSize(int fd, uint64_t& size) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return errno;
    size = static_cast<uint64_t>(info.st_size);
    return 0;
}

int closeFile(int fd) { return ::close(fd) == 0 ? 0 : errno; }

int removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

}  // namespace quorin::os
