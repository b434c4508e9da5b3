// POSIX shared memory objects: the stand-in for named file mappings.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>

#include "platform/posix/ipc_os.h"

namespace quorin::os {

namespace {

std::string objectName(const std::string& name) { return "/" + name; }

}  // namespace

int createSharedObject(const std::string& name, uint64_t size, int& fd) {
    // Checked before the cast to off_t, which could otherwise turn a huge size negative.
    if (size > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
        fd = -1;
        return EFBIG;
    }
    const std::string object = objectName(name);
    // O_EXCL makes an existing name fail with EEXIST, so the cleanup below removes only an object
    // created by this call.
    fd = ::shm_open(object.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    int error = 0;
    // ftruncate only sets the length. Reserving the memory as well makes a shortage show up here
    // as an error rather than as SIGBUS on a later access.
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) error = errno;
    // posix_fallocate returns its error instead of setting errno.
    if (!error) error = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
    if (error) {
        ::close(fd);
        ::shm_unlink(object.c_str());
        fd = -1;
    }
    return error;
}

int openSharedObject(const std::string& name, bool writable, int& fd) {
    // Without O_CREAT the mode argument has no effect, and a missing object gives ENOENT.
    fd = ::shm_open(objectName(name).c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC, 0);
    return fd < 0 ? errno : 0;
}

int sharedObjectSize(int fd, uint64_t& size) {
    struct stat info{};
    if (::fstat(fd, &info) != 0) return errno;
    size = static_cast<uint64_t>(info.st_size);
    return 0;
}

int removeSharedObject(const std::string& name) {
    return ::shm_unlink(objectName(name).c_str()) == 0 ? 0 : errno;
}

// The mapping stays valid after fd is closed; it ends with unmapShared, which needs the same byte
// count. On failure view is null.
int mapShared(int fd, uint64_t bytes, bool writable, void*& view) {
    view = nullptr;
    if (bytes > std::numeric_limits<size_t>::max()) return ENOMEM;
    void* mapped = ::mmap(nullptr, static_cast<size_t>(bytes), writable ? PROT_READ | PROT_WRITE : PROT_READ,
                          MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) return errno;
    view = mapped;
    return 0;
}

void unmapShared(void* view, uint64_t bytes) {
    if (view) ::munmap(view, static_cast<size_t>(bytes));
}

}  // namespace quorin::os
