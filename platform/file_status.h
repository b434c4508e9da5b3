#pragma once

// What a path names, as the file system describes it, and what this process may do with it.
// Nothing here throws or writes a message: a call that can fail returns an errno value
// (0 = success) and the caller decides what the failure means and how it reads.

#include <cstdint>
#include <string>

namespace quorin::os {

struct FileStatus {
    enum class Type { Regular, Folder, Link, Other };
    Type type = Type::Other;
    uint64_t size = 0;
    int64_t lastWriteNs = 0;  // nanoseconds since 1970-01-01 UTC
    // Which file it is, whatever path names it: two paths with equal pairs name one file.
    uint64_t volume = 0;
    uint64_t file = 0;
};

// The status of what the path names. With followLinks the target of a symbolic link is
// described (a dangling link fails with ENOENT); without, the link itself (type Link).
// A missing path fails with ENOENT (or ENOTDIR when a part of it is no folder).
int fileStatus(const std::string& path, bool followLinks, FileStatus& status);

// What a process may do with a file.
enum class FileAccess { Write, Execute };
// Whether this process's user may do it, as the system decides from the file's permissions
// (and the real user and group ids); false also when the path names nothing.
bool mayAccess(const std::string& path, FileAccess access);

}  // namespace quorin::os
