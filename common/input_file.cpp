#include "common/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/error.h"
#include "common/format.h"
#include "common/test_fault.h"

namespace quorin {

namespace {

const char* fileKind(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a file";
}

// "16 GiB", "16 MiB" or "1000 bytes".
std::string sizeText(uint64_t bytes) {
    using ull = unsigned long long;
    if (bytes != 0 && bytes % (1ull << 30) == 0) return format("%llu GiB", ull(bytes >> 30));
    if (bytes != 0 && bytes % (1ull << 20) == 0) return format("%llu MiB", ull(bytes >> 20));
    return format("%llu bytes", ull(bytes));
}

}  // namespace

InputFile::InputFile(const std::string& path, const InputFileTexts& texts, uint64_t maxBytes)
    : path_(path), texts_(texts) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) throwError(texts.cannotOpen + path);
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        const int error = errno;
        ::close(fd_);
        throwError(texts.cannotOpen + path + ": " + std::strerror(error));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd_);
        throwError(texts.cannotOpen + path + ": not a regular file (" + fileKind(info.st_mode) + ")");
    }
    size_ = static_cast<uint64_t>(info.st_size);
    if (size_ > maxBytes) {
        ::close(fd_);
        throwError(format("%s: file larger than %s (%llu bytes)", path.c_str(), sizeText(maxBytes).c_str(),
                          static_cast<unsigned long long>(size_)));
    }
    // Reads of a regular file never block, but a stream made from it should not see the flag.
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
}

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

void InputFile::read(void* out, size_t bytes) {
    readFrom(out, bytes, position_, false);
    position_ += bytes;
}

void InputFile::readAt(void* out, size_t bytes, uint64_t offset) { readFrom(out, bytes, offset, true); }

// Short reads are taken as they come (a read() returns at most 2 GiB less a page, and a file
// system may return less); a read that finds the end of the file first fails: the file
// shrank after it was opened.
void InputFile::readFrom(void* out, size_t bytes, uint64_t offset, bool atOffset) {
    auto* p = static_cast<uint8_t*>(out);
    size_t done = 0;
    while (done < bytes) {
        size_t ask = bytes - done;
        if (atOffset && consumeTestFault("input_file_short_read_at")) ask = ask / 2 + 1;
        const ssize_t n = atOffset ? ::pread(fd_, p + done, ask, off_t(offset + done)) : ::read(fd_, p + done, ask);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throwError(texts_.cannotRead + path_ + ": " + std::strerror(errno));
        if (n == 0)
            throwError(format("%s%s: the file ended after %llu of %llu bytes (changed while read?)", texts_.cannotRead,
                              path_.c_str(), static_cast<unsigned long long>(offset + done),
                              static_cast<unsigned long long>(size_)));
        done += static_cast<size_t>(n);
    }
}

void InputFile::skip(uint64_t bytes) {
    if (::lseek(fd_, off_t(bytes), SEEK_CUR) < 0) throwError(texts_.cannotRead + path_ + ": " + std::strerror(errno));
    position_ += bytes;
}

FileBytes InputFile::readRest() {
    FileBytes bytes(size_ > position_ ? size_ - position_ : 0);
    read(bytes.data(), bytes.size());
    return bytes;
}

FILE* InputFile::releaseToStdio() {
    FILE* stream = ::fdopen(fd_, "rb");
    if (!stream) throwError(texts_.cannotRead + path_ + ": " + std::strerror(errno));
    fd_ = -1;
    return stream;
}

FileBytes readWholeFile(const std::string& path, const InputFileTexts& texts) {
    InputFile file(path, texts);
    return file.readRest();
}

}  // namespace quorin
