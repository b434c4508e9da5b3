#pragma once

// Reading files that a user or a scene names. Such a name may point at anything: a FIFO that
// no one writes (an open would block for ever), a device that never ends (/dev/zero), a huge
// sparse file. Every reader opens them through InputFile, which accepts only regular files of
// at most kMaxInputFileBytes and never blocks.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/no_init_allocator.h"

namespace quorin {

// Largest file read whole into memory (scene files and images); a float RGBA image of the
// largest accepted side, 32768 x 32768, is this size.
inline constexpr uint64_t kMaxInputFileBytes = 16ull << 30;

// A file's bytes; compare with std::equal when needed (the allocator differs from the default).
using FileBytes = std::vector<uint8_t, NoInitAllocator<uint8_t>>;

// The words a reader uses for its failures; each is followed by the path.
struct InputFileTexts {
    const char* cannotOpen;  // the file cannot be opened, or is no regular file
    const char* cannotRead;  // a read failed or came up short
};

// A regular file open for reading. The open uses O_NONBLOCK (cleared once the descriptor is
// known to be a regular file), and the file type and size are taken from the descriptor, so
// nothing can be swapped in between the check and the read. Failures throw Error:
//   "<cannotOpen><path>"                                  (missing, no permission, ...)
//   "<cannotOpen><path>: not a regular file (a FIFO)"     (a folder, a device, a socket, ...)
//   "<path>: file larger than 16 GiB (<n> bytes)"
//   "<cannotRead><path>[: <system reason>]"
class InputFile {
public:
    // maxBytes: larger files are refused ("<path>: file larger than 16 GiB (<n> bytes)").
    InputFile(const std::string& path, const InputFileTexts& texts, uint64_t maxBytes = kMaxInputFileBytes);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // The size the file had when it was opened.
    uint64_t size() const { return size_; }
    // Reads exactly `bytes` from the current position.
    void read(void* out, size_t bytes);
    // Reads exactly `bytes` from `offset`, leaving the position as it is.
    void readAt(void* out, size_t bytes, uint64_t offset);
    // Moves the position on by `bytes` without reading them.
    void skip(uint64_t bytes);
    // Everything from the current position to the end (as sized at the open).
    FileBytes readRest();
    // Hands the descriptor over to a stdio stream (then owned by the caller).
    FILE* releaseToStdio();

private:
    void readFrom(void* out, size_t bytes, uint64_t offset, bool atOffset);

    std::string path_;
    InputFileTexts texts_;
    int fd_ = -1;
    uint64_t size_ = 0;
    uint64_t position_ = 0;
};

// The whole file through InputFile.
FileBytes readWholeFile(const std::string& path, const InputFileTexts& texts);

}  // namespace quorin
