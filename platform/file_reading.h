#pragma once

// Reading files that others name. Such a name may point at anything: a FIFO that no one writes
// (an open would block for ever), a device that never ends, a folder. The open here never blocks
// and hands out regular files only; what it found is taken from the descriptor, so nothing can
// be swapped in between the check and the reads.
// Nothing here throws or writes a message: a call that can fail returns an errno value
// (0 = success) and the caller decides what the failure means and how it reads.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/file_status.h"
#include "platform/handles.h"

namespace quorin::os {

// The outcome of openForReading. Only Opened leaves a descriptor open (close it with closeFd);
// its reads block as usual.
struct ReadOpening {
    enum class Result {
        Opened,        // `fd` and `status` describe a regular file
        OpenFailed,    // the path could not be opened (missing, no permission, ...): `error`
        StatusFailed,  // the open worked but its status could not be taken: `error`
        NotRegular,    // `status.kind` says what it is instead
    };
    Result result = Result::OpenFailed;
    int error = 0;
    int fd = -1;
    FileStatus status;
};
// Whether openForReading goes through a symbolic link at the name.
enum class Links {
    Follow,
    // A link fails the open (OpenFailed, ELOOP): for a name that someone else could have
    // replaced by a link to a file this process must not read.
    Refuse,
};
ReadOpening openForReading(const std::string& path, Links links = Links::Follow);

// One read of up to `capacity` bytes where the descriptor stands (moving it on) or at `offset`
// (leaving it). A read may bring fewer bytes than asked; 0 bytes with error 0 is the end of the
// file. EINTR is retried.
Transfer readSome(int fd, void* out, size_t capacity);
Transfer readSomeAt(int fd, void* out, size_t capacity, uint64_t offset);
// Moves the position on by `bytes` without reading them.
int skipAhead(int fd, uint64_t bytes);
// A binary stdio stream that takes over the descriptor (closed with the stream).
int streamFromDescriptor(int fd, FILE*& stream);

}  // namespace quorin::os
