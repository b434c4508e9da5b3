// Reading named files on POSIX.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_reading.h"

namespace quorin::os {

namespace {

Transfer transferred(ssize_t result) {
    if (result < 0) return {0, errno};
    return {static_cast<size_t>(result), 0};
}

}  // namespace

ReadOpening openForReading(const std::string& path, Links links) {
    ReadOpening opening;
    // O_NONBLOCK: a FIFO or device at the name opens at once instead of waiting for a writer.
    const int fd =
        ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (links == Links::Refuse ? O_NOFOLLOW : 0));
    if (fd < 0) {
        opening.error = errno;
        return opening;
    }
    opening.error = descriptorStatus(fd, opening.status);
    if (opening.error != 0 || !opening.status.isRegular()) {
        opening.result = opening.error != 0 ? ReadOpening::Result::StatusFailed : ReadOpening::Result::NotRegular;
        closeFd(fd);
        return opening;
    }
    // Reads of a regular file never block, but a stream made from it should not see the flag.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    opening.result = ReadOpening::Result::Opened;
    opening.fd = fd;
    return opening;
}

Transfer readSome(int fd, void* out, size_t capacity) {
    for (;;) {
        const ssize_t got = ::read(fd, out, capacity);
        if (got >= 0 || errno != EINTR) return transferred(got);
    }
}

Transfer readSomeAt(int fd, void* out, size_t capacity, uint64_t offset) {
    for (;;) {
        const ssize_t got = ::pread(fd, out, capacity, static_cast<off_t>(offset));
        if (got >= 0 || errno != EINTR) return transferred(got);
    }
}

int skipAhead(int fd, uint64_t bytes) { return ::lseek(fd, static_cast<off_t>(bytes), SEEK_CUR) < 0 ? errno : 0; }

int streamFromDescriptor(int fd, FILE*& stream) {
    stream = ::fdopen(fd, "rb");
    return stream ? 0 : errno;
}

}  // namespace quorin::os
