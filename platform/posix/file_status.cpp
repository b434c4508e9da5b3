// File status on POSIX: stat(2), lstat(2) and access(2).

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_status.h"

namespace quorin::os {

int fileStatus(const std::string& path, bool followLinks, FileStatus& status) {
    struct stat info {};
    if ((followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0) return errno;
    using Type = FileStatus::Type;
    status.type = S_ISREG(info.st_mode)   ? Type::Regular
                  : S_ISDIR(info.st_mode) ? Type::Folder
                  : S_ISLNK(info.st_mode) ? Type::Link
                                          : Type::Other;
    status.size = static_cast<uint64_t>(info.st_size);
    status.lastWriteNs = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    status.volume = static_cast<uint64_t>(info.st_dev);
    status.file = static_cast<uint64_t>(info.st_ino);
    return 0;
}

bool mayAccess(const std::string& path, FileAccess access) {
    return ::access(path.c_str(), access == FileAccess::Write ? W_OK : X_OK) == 0;
}

}  // namespace quorin::os
