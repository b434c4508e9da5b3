// Reading a whole scene file into memory.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/error.h"
#include "common/scene/qsn_reader.h"

namespace quorin {
namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::vector<uint8_t> readFileBytes(const std::string& utf8Path) {
    Fd fd(::open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    // Only a regular file has a size that means something: a folder or a device would give a
    // bogus one (or none).
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        throwError("cannot open scene file " + utf8Path);
    if (st.st_size < 0) throwError("cannot size " + utf8Path);
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throwError("read error on " + utf8Path);
        done += static_cast<size_t>(n);
    }
    return bytes;
}

}  // namespace quorin
