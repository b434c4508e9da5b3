#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorin {

// A file written under a temporary name in the folder of its final path and renamed over that
// path only when every byte reached the disk: a failed write never leaves a half-written file
// under the final name (an older file there stays untouched), and the temporary is removed
// unless commit() succeeds. The rename replaces whatever entry carries the name: a symbolic
// link is replaced, never followed out of the folder, and a FIFO or device there is replaced,
// never opened. A replaced regular file keeps its permissions.
//
// Every method that reports a failure also leaves its reason in errno (see error()), so
// callers can name it: "cannot write x.pfm: No space left on device". Writes never reach past
// the file-size limit (see writeWithinLimit): past it they fail with EFBIG.
class OutputFile {
public:
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // False once any write failed; later writes are skipped.
    bool write(const void* data, size_t size);
    // Hands what was written so far to the system and starts writing it to the disk without
    // waiting: a large file written in parts then reaches the disk while the rest is made,
    // and commit() has less to wait for. False when the hand-over failed.
    bool startWriteBack();
    // Flushes, syncs, closes and renames; true only when all of it succeeded.
    bool commit();
    // The errno value of the first failure, 0 while there was none.
    int error() const { return error_; }

private:
    bool fail(int error);
    bool flushBuffer();
    void discard();

    std::string path_;
    std::string tempPath_;
    int fd_ = -1;
    std::vector<uint8_t> buffer_;  // small writes gathered before they go to the system
    uint64_t handedOver_ = 0;      // bytes given to the system so far: where the next write goes
    int error_ = 0;
};

// The system's text for an errno value ("No space left on device").
std::string systemErrorText(int error);

// Writes all `size` bytes to the descriptor at `offset`, or, with a negative offset, where the
// descriptor stands (the end of a file opened for appending), in pieces of at most 1 MiB,
// retrying short writes. Bytes that would end beyond the process's file-size limit (ulimit -f)
// are not written: the call fails with EFBIG before it reaches the limit, so the system never
// sends the signal that kills a process at the limit (SIGXFSZ), whatever that process does with
// it. This matters in a module loaded into another program, which cannot choose how its host
// handles the signal. False with the reason in errno; the bytes before a failed piece may have
// been written.
bool writeWithinLimit(int fd, const void* data, size_t size, int64_t offset = -1);

}  // namespace quorin
