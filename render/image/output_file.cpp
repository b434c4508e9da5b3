/*
 * Collects output in a temporary file and publishes it with a rename. A failed write sets a flag
 * that lasts, so callers may ignore single results and rely on commit(), which refuses to publish
 * after any failure.
 */
#include "render/image/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace quorin {

namespace {
std::atomic<unsigned> tempCounter{0};
}

OutputFile::OutputFile(const std::string& path) : path_(path) {
    // O_EXCL with a per-process counter: two writers never share a temporary file.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The process id separates processes and the atomic counter separates threads; staying in
        // the target's directory keeps the rename within one directory.
        tempPath_ = path_ + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(tempCounter++);
        const int fd = ::open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            break;
        }
        file_ = ::fdopen(fd, "wb");
        if (!file_) {
            ::close(fd);
            ::unlink(tempPath_.c_str());
        }
        return;
    }
    tempPath_.clear();
}

OutputFile::~OutputFile() { discard(); }

bool OutputFile::write(const void* data, size_t size) {
    if (!file_ || failed_) return false;
    if (size > 0 && std::fwrite(data, 1, size, file_) != size) failed_ = true;
    return !failed_;
}

bool OutputFile::commit() {
    if (!file_ || failed_) {
        discard();
        return false;
    }
    // Order matters: fflush hands the stdio buffer to the kernel before fsync pushes it to disk.
    bool ok = std::fflush(file_) == 0 && !std::ferror(file_) && ::fsync(fileno(file_)) == 0;
    // fclose stands first so that it runs even when ok is already false.
    ok = (std::fclose(file_) == 0) && ok;
    file_ = nullptr;
    if (ok && ::rename(tempPath_.c_str(), path_.c_str()) == 0) {
        // An empty name tells discard() that there is nothing left to unlink.
        tempPath_.clear();
        return true;
    }
    discard();
    return false;
}

void OutputFile::discard() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
}

}  // namespace quorin
