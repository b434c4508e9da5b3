#pragma once

// Files named by a path, read and written through descriptors.
// Nothing here throws or writes a message: a call that can fail returns an errno value
// (0 = success) and the caller decides what the failure means and how it reads.

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorin::os {

// How openForWriting treats the name.
struct WriteMode {
    enum class Existing {
        Truncate,  // an existing file is emptied; a missing one is created
        Append,    // writes go to the end; a missing file is created
        Refuse,    // the file must be new: an existing name (a link included) fails with EEXIST
    };
    Existing existing = Existing::Truncate;
    // False: a symbolic link at the name fails with ELOOP instead of being followed (a link
    // someone planted at a predictable name must not send the writes elsewhere).
    bool followLinks = true;
    // True: a file created here is readable and writable by its owner only; else anybody may
    // read it. The process's file-creation mask applies as well.
    bool ownerOnly = true;
};

// Opens the file for writing; the descriptor is not inherited by started programs.
int openForWriting(const std::string& path, const WriteMode& mode, int& fd);
// Opens the file for reading; with followLinks false a symbolic link fails with ELOOP.
int openForReading(const std::string& path, bool followLinks, int& fd);

// Reads up to `capacity` bytes where the descriptor stands; `got` 0 means the end. EINTR is
// retried.
int readSome(int fd, void* data, size_t capacity, size_t& got);
// Reads up to `capacity` bytes at `offset` without moving the descriptor; `got` 0 means the end.
int readAt(int fd, uint64_t offset, void* data, size_t capacity, size_t& got);
// The size of the open file.
int openFileSize(int fd, uint64_t& size);

// Closes the descriptor; reports what the close reveals (a write the system failed to finish).
int closeFile(int fd);

// Removes the name of a file (never a folder: EISDIR); a missing name fails with ENOENT.
int removeFile(const std::string& path);

}  // namespace quorin::os
