#include "common/output_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace quorin {

namespace {

std::atomic<unsigned> tempCounter{0};

// Temporary names stay within the usual 255-byte name limit however long the final name is.
constexpr size_t kMaxNameInTemp = 200;
// Writes smaller than this are gathered; the system gets them in pieces of this size.
constexpr size_t kGatherBytes = 64u << 10;
// The largest piece one write system call is given.
constexpr size_t kMaxPieceBytes = 1u << 20;

// Where the next plain write() on the descriptor lands: its end when it appends.
int64_t writePosition(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return -1;
    if (flags & O_APPEND) {
        struct stat info {};
        return ::fstat(fd, &info) == 0 ? int64_t(info.st_size) : -1;
    }
    return int64_t(::lseek(fd, 0, SEEK_CUR));
}

}  // namespace

OutputFile::OutputFile(const std::string& path) : path_(path) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        fail(EISDIR);
        return;
    }
    struct stat existing {};
    const bool exists = ::lstat(path.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) {
        fail(EISDIR);
        return;
    }
    const bool replacesFile = exists && S_ISREG(existing.st_mode);

    // O_EXCL with a per-process counter: two writers never share a temporary file, and a
    // name planted by someone else (a link included) is never opened.
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tempPath_ = folder + "/." + name.substr(0, kMaxNameInTemp) + ".tmp-" + std::to_string(::getpid()) + "-" +
                    std::to_string(tempCounter++);
        fd = ::open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        const int error = errno;
        tempPath_.clear();
        fail(error);
        return;
    }
    // A rewrite keeps the file's permissions (a private file stays private).
    if (replacesFile) ::fchmod(fd, existing.st_mode & 07777);
    fd_ = fd;
}

OutputFile::~OutputFile() { discard(); }

bool OutputFile::fail(int error) {
    if (error_ == 0) error_ = error != 0 ? error : EIO;
    discard();
    errno = error_;
    return false;
}

bool OutputFile::write(const void* data, size_t size) {
    if (fd_ < 0) {
        errno = error_;
        return false;
    }
    if (size == 0) return true;
    if (buffer_.size() + size <= kGatherBytes) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        buffer_.insert(buffer_.end(), bytes, bytes + size);
        return true;
    }
    if (!flushBuffer()) return false;
    if (!writeWithinLimit(fd_, data, size, int64_t(handedOver_))) return fail(errno);
    handedOver_ += size;
    return true;
}

bool OutputFile::flushBuffer() {
    if (buffer_.empty()) return true;
    if (!writeWithinLimit(fd_, buffer_.data(), buffer_.size(), int64_t(handedOver_))) return fail(errno);
    handedOver_ += buffer_.size();
    buffer_.clear();
    return true;
}

bool OutputFile::startWriteBack() {
    if (fd_ < 0) {
        errno = error_ != 0 ? error_ : EBADF;
        return false;
    }
    if (!flushBuffer()) return false;
    // Only a head start (pages already on their way are left alone): commit()'s fsync still
    // waits for every byte, so a system without the call loses nothing.
    ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
    return true;
}

bool OutputFile::commit() {
    if (fd_ < 0) {
        errno = error_ != 0 ? error_ : EBADF;
        return false;
    }
    if (!flushBuffer()) return false;
    if (::fsync(fd_) != 0) return fail(errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return fail(errno);
    if (::rename(tempPath_.c_str(), path_.c_str()) != 0) return fail(errno);
    tempPath_.clear();
    return true;
}

void OutputFile::discard() {
    const int saved = errno;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    buffer_.clear();
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
    errno = saved;
}

bool beyondFileSizeLimit(uint64_t offset, uint64_t size) {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
    return offset > uint64_t(limit.rlim_cur) || size > uint64_t(limit.rlim_cur) - offset;
}

bool writeWithinLimit(int fd, const void* data, size_t size, int64_t offset) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    struct stat info {};
    if (::fstat(fd, &info) != 0) return false;
    // The limit applies to regular files only.
    const bool limited = S_ISREG(info.st_mode);
    while (size > 0) {
        if (limited) {
            // Asked before every piece: a short write may have stopped at the limit, and a
            // file others append to grows under us.
            const int64_t at = offset >= 0 ? offset : writePosition(fd);
            if (at < 0) return false;
            if (beyondFileSizeLimit(uint64_t(at), size)) {
                errno = EFBIG;
                return false;
            }
        }
        const size_t piece = std::min(size, kMaxPieceBytes);
        const ssize_t put = offset >= 0 ? ::pwrite(fd, bytes, piece, off_t(offset)) : ::write(fd, bytes, piece);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (put == 0) {
            errno = EIO;
            return false;
        }
        bytes += put;
        size -= size_t(put);
        if (offset >= 0) offset += put;
    }
    return true;
}

std::string systemErrorText(int error) { return std::strerror(error); }

void ignoreFileSizeLimitSignal() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace quorin
