#pragma once

// What a path or an open descriptor names: its kind, size, permissions, last write, owner and
// identity, and what this process may do with it. Nothing here throws or writes a message: a call
// that can fail returns an errno value (0 = success) and the caller decides what the failure means
// and how it reads.

#include <cstdint>
#include <string>

namespace quorin::os {

struct FileStatus {
    enum class Kind { Regular, Folder, Fifo, CharacterDevice, BlockDevice, Socket, Link, Other };
    Kind kind = Kind::Other;
    uint64_t size = 0;
    uint32_t permissions = 0;  // the permission bits of the mode (07777)
    uint64_t writeTimeNs = 0;  // the last modification, in nanoseconds since the epoch
    uint32_t owner = 0;        // the id of the user who owns it
    // Which file it is, whatever path names it: two paths with equal pairs name one file.
    uint64_t volume = 0;
    uint64_t file = 0;

    bool isRegular() const { return kind == Kind::Regular; }
    bool isFolder() const { return kind == Kind::Folder; }
};

// Follows symbolic links: a link reads as what it points at, a dangling one fails (ENOENT). A
// missing path fails with ENOENT (or ENOTDIR when a part of it is no folder).
int statusOf(const std::string& path, FileStatus& status);
// Describes a symbolic link itself (Kind::Link), never what it points at.
int linkStatusOf(const std::string& path, FileStatus& status);
int descriptorStatus(int fd, FileStatus& status);

// How a message names a kind that is no regular file: "a folder", "a FIFO", "a character device",
// "a block device", "a socket", else "not a file".
const char* kindName(FileStatus::Kind kind);

// What a process may do with a file.
enum class FileAccess { Write, Execute };
// Whether this process's user may do it, as the system decides from the file's permissions (and
// the real user and group ids); false also when the path names nothing.
bool mayAccess(const std::string& path, FileAccess access);

}  // namespace quorin::os
