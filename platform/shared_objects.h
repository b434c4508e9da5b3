#pragma once

// Named shared memory objects: the stand-in for named file mappings.
// Nothing here throws or writes a message: a call that can fail returns an errno value
// (0 = success) and the caller decides what the failure means and how it reads.

#include <cstdint>
#include <string>
#include <string_view>

namespace quorin::os {

// An object named "name" is the POSIX object "/name".

// Creates a new object of exactly `size` bytes, backed by memory now (a full /dev/shm fails
// here, not with SIGBUS on first touch), readable and writable by this user only. An existing
// name fails with EEXIST. On failure nothing is left behind.
int createSharedObject(const std::string& name, uint64_t size, int& fd);
// Opens an existing object without following a link and without waiting: a FIFO at the name
// opens at once (and is then told apart by sharedObjectInfo), a link fails with ELOOP, a folder
// opened for writing with EISDIR.
int openSharedObject(const std::string& name, bool writable, int& fd);
int sharedObjectSize(int fd, uint64_t& size);

// What an open object is: its size, whether it is a regular file (else the kind of file it is:
// "a FIFO", "a folder", ...) and its owner.
struct SharedObjectInfo {
    uint64_t size = 0;
    bool regular = false;
    const char* kind = "";
    uint32_t uid = 0;
};
int sharedObjectInfo(int fd, SharedObjectInfo& info);

// Reads up to `bytes` from `offset` through the descriptor (never through a mapping, so an
// object cut meanwhile shows as an early end, not as a fault); `done` tells how many came.
int readSharedObject(int fd, uint64_t offset, void* out, uint64_t bytes, uint64_t& done);
int removeSharedObject(const std::string& name);
// Maps `bytes` of the object shared between processes.
int mapShared(int fd, uint64_t bytes, bool writable, void*& view);
void unmapShared(void* view, uint64_t bytes);

// Removes this user's objects named `prefix` + "<pid>-..." whose process no longer exists (left
// behind by a program that crashed); returns how many went.
unsigned removeOrphanedSharedObjects(std::string_view prefix);

}  // namespace quorin::os
