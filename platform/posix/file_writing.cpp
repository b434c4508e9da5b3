// Writing files on POSIX: exclusive temporaries, fsync and rename, and the RLIMIT_FSIZE check.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/file_status.h"
#include "platform/file_writing.h"
#include "platform/handles.h"

namespace quorin::os {

namespace {

// Atomic, so threads creating temporaries at once get different numbers; the process id in the
// name separates processes.
std::atomic<unsigned> tempCounter{0};

// Temporary names stay within the usual 255-byte name limit however long the final name is.
constexpr size_t kMaxNameInTemp = 200;
// The largest piece one write system call is given.
constexpr size_t kMaxPieceBytes = 1u << 20;

// Where the next plain write() on the descriptor lands: its end when it appends.
int64_t writePosition(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return -1;
    // An appending descriptor's own offset may lie before the end, so the file size is used
    // instead of lseek.
    if (flags & O_APPEND) {
        FileStatus status;
        return descriptorStatus(fd, status) == 0 ? int64_t(status.size) : -1;
    }
    return int64_t(::lseek(fd, 0, SEEK_CUR));
}

}  // namespace

int openForWriting(const std::string& path, const WriteMode& mode, int& fd) {
    using Existing = WriteMode::Existing;
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    if (mode.existing == Existing::Truncate) flags |= O_TRUNC;
    if (mode.existing == Existing::Append) flags |= O_APPEND;
    if (mode.existing == Existing::Refuse) flags |= O_EXCL;
    if (!mode.followLinks) flags |= O_NOFOLLOW;
    fd = ::open(path.c_str(), flags, mode.ownerOnly ? 0600 : 0644);
    return fd >= 0 ? 0 : errno;
}

int removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

// For "/data/a.bin" process 4242 first tries "/data/.a.bin.tmp-4242-0". Staying in the target's
// folder keeps the later rename within one file system.
int createTemporaryBeside(const std::string& path, uint32_t mode, int& fd, std::string& temporary) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = folder + "/." + name.substr(0, kMaxNameInTemp) + ".tmp-" + std::to_string(::getpid()) + "-" +
                    std::to_string(tempCounter++);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode_t(mode));
        // Only a taken name is worth another number; after 100 of them errno still holds EEXIST.
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd >= 0) return 0;
    temporary.clear();
    return errno;
}

// Takes over `fd`, which is closed on every path. The data is synced before the rename, so `path`
// does not come to name a file whose contents are still unwritten; on failure the temporary is
// discarded and `path` is left as it was.
int commitTemporary(int fd, const std::string& temporary, const std::string& path) {
    if (::fsync(fd) != 0) {
        // Saved first, because the close and unlink in discardTemporary can overwrite errno.
        const int error = errno;
        discardTemporary(fd, temporary);
        return error;
    }
    if (const int error = closeFd(fd); error != 0) {
        // Passes -1 because closeFd has already given up the descriptor, whose number may by now
        // belong to another thread's file.
        discardTemporary(-1, temporary);
        return error;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        discardTemporary(-1, temporary);
        return error;
    }
    return 0;
}

// For a temporary whose descriptor the caller has dealt with: unlike commitTemporary, it neither
// syncs nor closes.
int placeTemporary(const std::string& temporary, const std::string& path) {
    if (::rename(temporary.c_str(), path.c_str()) == 0) return 0;
    const int error = errno;
    discardTemporary(-1, temporary);
    return error;
}

void discardTemporary(int fd, const std::string& temporary) {
    closeFd(fd);
    if (!temporary.empty()) removeFile(temporary);
}

int replaceFileContents(const std::string& path, std::string_view contents, uint32_t permissions) {
    std::string target = path;
    char resolved[PATH_MAX];
    // Renaming over a symbolic link would replace the link, so its target is used. When realpath
    // fails, as for a file that does not exist yet, the path stays as given.
    if (::realpath(path.c_str(), resolved)) target = resolved;
    std::string temporary = target + ".XXXXXX";
    // Writes the chosen name over the X's in `temporary`. The file starts with mode 0600, hence
    // the explicit permissions next.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    int error = setPermissions(fd, permissions);
    if (error == 0) error = writeWithinFileSizeLimit(fd, contents.data(), contents.size());
    if (error != 0) {
        discardTemporary(fd, temporary);
        return error;
    }
    return commitTemporary(fd, temporary, target);
}

int setPermissions(int fd, uint32_t permissions) { return ::fchmod(fd, mode_t(permissions)) == 0 ? 0 : errno; }

// Offset 0 with length 0 means the whole file. This starts the writing without waiting for it, so
// it does not replace fsync.
void startWriteBack(int fd) { ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

int holdFile(const std::string& path, int& handle) {
    handle = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    return handle >= 0 ? 0 : errno;
}

bool beyondFileSizeLimit(uint64_t offset, uint64_t size) {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
    // Subtracting avoids an overflow in offset + size, and the first test keeps the subtraction
    // from wrapping. With a limit of 1000 and offset 900, 100 bytes fit and 101 do not.
    return offset > uint64_t(limit.rlim_cur) || size > uint64_t(limit.rlim_cur) - offset;
}

// A negative `offset` writes at the descriptor's own position; otherwise pwrite is used and that
// position stays put. Pieces written before a failure remain in the file.
int writeWithinFileSizeLimit(int fd, const void* data, size_t size, int64_t offset) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    FileStatus status;
    if (const int error = descriptorStatus(fd, status)) return error;
    // The limit applies to regular files only.
    const bool limited = status.isRegular();
    while (size > 0) {
        if (limited) {
            // Asked before every piece: a short write may have stopped at the limit, and a
            // file others append to grows under us.
            const int64_t at = offset >= 0 ? offset : writePosition(fd);
            if (at < 0) return errno;
            // Tests all that remains, not just the next piece. A write starting at the limit would
            // raise SIGXFSZ, which by default ends the process.
            if (beyondFileSizeLimit(uint64_t(at), size)) return EFBIG;
        }
        const size_t piece = std::min(size, kMaxPieceBytes);
        const ssize_t put = offset >= 0 ? ::pwrite(fd, bytes, piece, off_t(offset)) : ::write(fd, bytes, piece);
        if (put < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // No progress and no error would otherwise repeat this loop forever.
        if (put == 0) return EIO;
        bytes += put;
        size -= size_t(put);
        if (offset >= 0) offset += put;
    }
    return 0;
}

}  // namespace quorin::os
