#include "common/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace quorin {

namespace {

std::atomic<unsigned> tempCounter{0};

// Temporary names stay within the usual 255-byte name limit however long the final name is.
constexpr size_t kMaxNameInTemp = 200;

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
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        const int error = errno;
        ::close(fd);
        fail(error);
    }
}

OutputFile::~OutputFile() { discard(); }

bool OutputFile::fail(int error) {
    if (error_ == 0) error_ = error != 0 ? error : EIO;
    discard();
    errno = error_;
    return false;
}

bool OutputFile::write(const void* data, size_t size) {
    if (!file_) {
        errno = error_;
        return false;
    }
    if (size > 0 && std::fwrite(data, 1, size, file_) != size) return fail(errno);
    return true;
}

bool OutputFile::startWriteBack() {
    if (!file_) {
        errno = error_ != 0 ? error_ : EBADF;
        return false;
    }
    if (std::fflush(file_) != 0 || std::ferror(file_)) return fail(errno);
    // Only a head start (pages already on their way are left alone): commit()'s fsync still
    // waits for every byte, so a system without the call loses nothing.
    ::sync_file_range(fileno(file_), 0, 0, SYNC_FILE_RANGE_WRITE);
    return true;
}

bool OutputFile::commit() {
    if (!file_) {
        errno = error_ != 0 ? error_ : EBADF;
        return false;
    }
    if (std::fflush(file_) != 0 || std::ferror(file_) || ::fsync(fileno(file_)) != 0) return fail(errno);
    FILE* file = file_;
    file_ = nullptr;
    if (std::fclose(file) != 0) return fail(errno);
    if (::rename(tempPath_.c_str(), path_.c_str()) != 0) return fail(errno);
    tempPath_.clear();
    return true;
}

void OutputFile::discard() {
    const int saved = errno;
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
    errno = saved;
}

std::string systemErrorText(int error) { return std::strerror(error); }

void ignoreFileSizeLimitSignal() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace quorin
