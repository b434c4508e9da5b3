// File status on POSIX: stat, lstat, fstat and access.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_status.h"

namespace quorin::os {

namespace {

FileStatus::Kind kindOf(mode_t mode) {
    using Kind = FileStatus::Kind;
    if (S_ISREG(mode)) return Kind::Regular;
    if (S_ISDIR(mode)) return Kind::Folder;
    if (S_ISFIFO(mode)) return Kind::Fifo;
    if (S_ISCHR(mode)) return Kind::CharacterDevice;
    if (S_ISBLK(mode)) return Kind::BlockDevice;
    if (S_ISSOCK(mode)) return Kind::Socket;
    if (S_ISLNK(mode)) return Kind::Link;
    return Kind::Other;
}

// Takes the finished call's result; `info` is a reference, so its fields are read only after the
// stat call has filled them. A failure returns errno and leaves `status` untouched.
int describe(int result, const struct stat& info, FileStatus& status) {
    if (result != 0) return errno;
    status.kind = kindOf(info.st_mode);
    status.size = static_cast<uint64_t>(info.st_size);
    // Keeps the permission bits with set-user-ID, set-group-ID and sticky, and drops the file
    // type: mode 0100644 becomes 0644.
    status.permissions = static_cast<uint32_t>(info.st_mode & 07777);
    status.writeTimeNs =
        static_cast<uint64_t>(info.st_mtim.tv_sec) * 1000000000ull + static_cast<uint64_t>(info.st_mtim.tv_nsec);
    status.owner = static_cast<uint32_t>(info.st_uid);
    status.volume = static_cast<uint64_t>(info.st_dev);
    status.file = static_cast<uint64_t>(info.st_ino);
    return 0;
}

}  // namespace

// Follows links, so a link is described by its target and a dangling one fails with ENOENT.
int statusOf(const std::string& path, FileStatus& status) {
    struct stat info {};
    return describe(::stat(path.c_str(), &info), info, status);
}

// Describes a link itself instead of its target, so kindOf can answer Kind::Link here.
int linkStatusOf(const std::string& path, FileStatus& status) {
    struct stat info {};
    return describe(::lstat(path.c_str(), &info), info, status);
}

int descriptorStatus(int fd, FileStatus& status) {
    struct stat info {};
    return describe(::fstat(fd, &info), info, status);
}

const char* kindName(FileStatus::Kind kind) {
    switch (kind) {
    case FileStatus::Kind::Folder: return "a folder";
    case FileStatus::Kind::Fifo: return "a FIFO";
    case FileStatus::Kind::CharacterDevice: return "a character device";
    case FileStatus::Kind::BlockDevice: return "a block device";
    case FileStatus::Kind::Socket: return "a socket";
    default: return "not a file";
    }
}

// access(2) checks with the real user and group ids, not the effective ones. Any value other than
// Write asks for execute permission.
bool mayAccess(const std::string& path, FileAccess access) {
    return ::access(path.c_str(), access == FileAccess::Write ? W_OK : X_OK) == 0;
}

}  // namespace quorin::os
