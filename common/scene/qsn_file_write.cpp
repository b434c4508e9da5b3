// Writing a byte buffer to a file without ever leaving a damaged file behind.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "common/error.h"
#include "common/format.h"
#include "common/scene/qsn_writer.h"

namespace quorin {
namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now and reports whether the close succeeded (a late write error shows here).
    bool close() {
        int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

bool writeAll(int fd, const uint8_t* data, size_t bytes) {
    while (bytes > 0) {
        ssize_t n = ::write(fd, data, bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

// The file the bytes finally land in: a symbolic link is followed, so the link stays a link.
std::string resolveTarget(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved)) return resolved;
    }
    return path;
}

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Devices, pipes and the like are written in place: they cannot be replaced by a rename and
// hold no file content to protect.
void writeInPlace(const std::string& path, const uint8_t* data, size_t bytes) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (fd.get() < 0) throwError("cannot open " + path + " for writing");
    if (!writeAll(fd.get(), data, bytes) || !fd.close()) throwError("write error on " + path);
}

}  // namespace

void writeFileBytes(const std::string& utf8Path, const uint8_t* data, size_t bytes) {
    const std::string target = resolveTarget(utf8Path);
    struct stat st;
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) throwError("cannot open " + utf8Path + " for writing");
        writeInPlace(target, data, bytes);
        return;
    }

    // A unique temporary name in the target's folder, so the final rename stays atomic.
    static std::atomic<unsigned> counter{0};
    const std::string folder = folderOf(target);
    std::string temp;
    int raw = -1;
    for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
        temp = format("%s/.%s.tmp-%d-%u", folder.c_str(),
                      target.substr(target.rfind('/') + 1).c_str(), int(::getpid()),
                      counter.fetch_add(1));
        raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (raw < 0 && errno != EEXIST) break;
    }
    Fd fd(raw);
    if (fd.get() < 0) throwError("cannot open " + utf8Path + " for writing");
    // A rewrite keeps the file's permissions (a private file stays private).
    if (exists) ::fchmod(fd.get(), st.st_mode & 07777);

    bool ok = writeAll(fd.get(), data, bytes) && ::fsync(fd.get()) == 0;
    ok = fd.close() && ok;
    if (!ok) {
        ::unlink(temp.c_str());
        throwError("write error on " + utf8Path);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        throwError("write error on " + utf8Path);
    }
}

}  // namespace quorin
