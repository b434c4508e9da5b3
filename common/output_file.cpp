/*
 * Collects output in a temporary file beside the target and puts it in place at commit. Small
 * writes gather in a buffer, and a running offset says where the next bytes go. The first failure
 * is recorded and drops the temporary; the negative descriptor it leaves makes later writes and
 * commits fail with the same reason. Destruction without a commit drops the temporary too.
 */
#include "common/output_file.h"

#include <cerrno>
#include <cstring>

#include "platform/file_status.h"
#include "platform/file_writing.h"

namespace quorin {

namespace {

// Writes smaller than this are gathered; the system gets them in pieces of this size.
constexpr size_t kGatherBytes = 64u << 10;

}  // namespace

// Failures are recorded, not thrown, so callers learn of them from isOpen() or the first write.
OutputFile::OutputFile(const std::string& path) : path_(path) {
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A path such as "out/" has an empty last part and names a folder, which a rename cannot
    // replace with a file.
    if (name.empty() || name == "." || name == "..") {
        fail(EISDIR);
        return;
    }
    os::FileStatus existing;
    const bool exists = os::linkStatusOf(path, existing) == 0;
    if (exists && existing.isFolder()) {
        fail(EISDIR);
        return;
    }
    int fd = -1;
    const int error = os::createTemporaryBeside(path, 0666, fd, tempPath_);
    if (error != 0) {
        fail(error);
        return;
    }
    // A rewrite keeps the file's permissions (a private file stays private).
    if (existing.isRegular()) os::setPermissions(fd, existing.permissions);
    fd_ = fd;
}

OutputFile::~OutputFile() { discard(); }

bool OutputFile::fail(int error) {
    // Later failures do not hide the first one, and a reason of 0 becomes EIO, so error() is never
    // 0 after a failure.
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
    // Gathered bytes go out first to keep the order. With 60 KiB gathered, a 10 KiB write would
    // pass the 64 KiB limit: the 60 are flushed, then the 10 go straight to the system.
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
    os::startWriteBack(fd_);
    return true;
}

bool OutputFile::commit() {
    if (fd_ < 0) {
        // With no failure recorded, as in a second commit after a successful one, the reason is
        // EBADF.
        errno = error_ != 0 ? error_ : EBADF;
        return false;
    }
    if (!flushBuffer()) return false;
    const int fd = fd_;
    // Given up before the call, so that neither fail() nor the destructor closes this number
    // again, when it might already belong to another file.
    fd_ = -1;
    const int error = os::commitTemporary(fd, tempPath_, path_);
    tempPath_.clear();
    return error == 0 || fail(error);
}

void OutputFile::discard() {
    // The cleanup may change errno, which callers read for the reason of a failure, even after the
    // destructor has run.
    const int saved = errno;
    os::discardTemporary(fd_, tempPath_);
    fd_ = -1;
    tempPath_.clear();
    buffer_.clear();
    errno = saved;
}

bool writeWithinLimit(int fd, const void* data, size_t size, int64_t offset) {
    const int error = os::writeWithinFileSizeLimit(fd, data, size, offset);
    if (error != 0) errno = error;
    return error == 0;
}

std::string systemErrorText(int error) { return std::strerror(error); }

}  // namespace quorin
