// POSIX shared memory objects: the stand-in for named file mappings.

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "platform/file_reading.h"
#include "platform/file_status.h"
#include "platform/processes.h"
#include "platform/shared_objects.h"

namespace quorin::os {

namespace {

std::string objectName(const std::string& name) { return "/" + name; }

}  // namespace

// On success the caller owns fd. On failure fd is -1, and an object made by this call is unlinked
// again, so the name can be reused.
int createSharedObject(const std::string& name, uint64_t size, int& fd) {
    if (size > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
        fd = -1;
        return EFBIG;
    }
    const std::string object = objectName(name);
    fd = ::shm_open(object.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    int error = 0;
    // The length comes first, then the reservation of its memory, so that a full /dev/shm fails
    // here and not as SIGBUS when a mapped page is touched.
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
    // O_NONBLOCK keeps the open from waiting if the name belongs to a FIFO, and O_NOFOLLOW refuses
    // a symbolic link with ELOOP.
    fd = ::shm_open(objectName(name).c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0);
    if (fd >= 0) return 0;
    // glibc reports a folder opened for writing as EINVAL; a checked name has no other cause.
    return errno == EINVAL ? EISDIR : errno;
}

// Asks the open descriptor rather than the name, so the answer describes the object that was
// opened even if the name has since been reused. On error info is untouched.
int sharedObjectInfo(int fd, SharedObjectInfo& info) {
    FileStatus status;
    if (const int error = descriptorStatus(fd, status)) return error;
    info.size = status.size;
    info.regular = status.isRegular();
    info.kind = info.regular ? "a regular file" : kindName(status.kind);
    info.uid = status.owner;
    return 0;
}

// Reads may be short, so the loop goes on until bytes are read, the object ends or an error
// occurs. An early end returns 0 with done below bytes; after an error done still counts what
// arrived. A full read of 2.5 GiB asks for 1, 1 and 0.5 GiB.
int readSharedObject(int fd, uint64_t offset, void* out, uint64_t bytes, uint64_t& done) {
    auto* target = static_cast<uint8_t*>(out);
    done = 0;
    while (done < bytes) {
        // One read moves at most 2 GiB less a page; ask for 1 GiB at a time.
        const size_t ask = static_cast<size_t>(std::min<uint64_t>(bytes - done, uint64_t(1) << 30));
        const Transfer got = readSomeAt(fd, target + done, ask, offset + done);
        if (got.error != 0) return got.error;
        if (got.bytes == 0) return 0;  // the end of the object
        done += got.bytes;
    }
    return 0;
}

int sharedObjectSize(int fd, uint64_t& size) {
    FileStatus status;
    if (const int error = descriptorStatus(fd, status)) return error;
    size = status.size;
    return 0;
}

int removeSharedObject(const std::string& name) { return ::shm_unlink(objectName(name).c_str()) == 0 ? 0 : errno; }

int mapShared(int fd, uint64_t bytes, bool writable, void*& view) {
    view = nullptr;
    // Matters where size_t is narrower than 64 bits: the cast would otherwise map fewer bytes than
    // asked for.
    if (bytes > std::numeric_limits<size_t>::max()) return ENOMEM;
    void* mapped =
        ::mmap(nullptr, static_cast<size_t>(bytes), writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) return errno;
    view = mapped;
    return 0;
}

void unmapShared(void* view, uint64_t bytes) {
    if (view) ::munmap(view, static_cast<size_t>(bytes));
}

// Expects names of the form prefix, process id, dash, anything. With prefix "app-", "app-4321-x"
// leaves "4321-x", so dash is 4 and pid is 4321; the object goes only if process 4321 no longer
// exists. An id reused by another process keeps the object in place.
unsigned removeOrphanedSharedObjects(std::string_view prefix) {
    // POSIX shared memory objects are the files of /dev/shm.
    DIR* folder = ::opendir("/dev/shm");
    if (!folder) return 0;
    const uid_t self = ::geteuid();
    unsigned removed = 0;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name(entry->d_name);
        if (!name.starts_with(prefix)) continue;
        const std::string_view rest = name.substr(prefix.size());
        const size_t dash = rest.find('-');
        // One to ten characters may precede the dash, enough for any 32-bit id, and ten digits
        // cannot overflow the 64-bit pid.
        if (dash == 0 || dash == std::string_view::npos || dash > 10) continue;
        uint64_t pid = 0;
        bool digits = true;
        for (const char c : rest.substr(0, dash)) {
            digits = digits && c >= '0' && c <= '9';
            // A character that is not a digit makes this value meaningless, but digits then stays
            // false and the entry is skipped.
            pid = pid * 10 + static_cast<uint64_t>(c - '0');
        }
        // The range test must come before the narrowing cast: 4294967297 would otherwise be
        // checked as process 1.
        if (!digits || pid > UINT32_MAX || processExists(static_cast<uint32_t>(pid))) continue;
        struct stat info {};
        // Only regular files owned by the effective user qualify; a symbolic link is judged
        // itself, not by its target.
        if (::fstatat(::dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || info.st_uid != self ||
            !S_ISREG(info.st_mode))
            continue;
        // An object that cannot be unlinked, perhaps because another process removed it first, is
        // not counted.
        if (::shm_unlink(objectName(std::string(name)).c_str()) == 0) ++removed;
    }
    ::closedir(folder);
    return removed;
}

}  // namespace quorin::os
