#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace quorin {

// A file written under a temporary name in the folder of its final path and renamed over that
// path only when every byte reached the disk: a failed write never leaves a half-written file
// under the final name (an older file there stays untouched), and the temporary is removed
// unless commit() succeeds. The rename replaces whatever entry carries the name: a symbolic
// link is replaced, never followed out of the folder, and a FIFO or device there is replaced,
// never opened. A replaced regular file keeps its permissions.
//
// Every method that reports a failure also leaves its reason in errno (see error()), so
// callers can name it: "cannot write x.pfm: No space left on device".
class OutputFile {
public:
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool isOpen() const { return file_ != nullptr; }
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
    void discard();

    std::string path_;
    std::string tempPath_;
    FILE* file_ = nullptr;
    int error_ = 0;
};

// The system's text for an errno value ("No space left on device").
std::string systemErrorText(int error);

// Makes a write beyond the file-size limit (ulimit -f) fail with EFBIG instead of killing the
// process with SIGXFSZ, so the writer's clean-up and message run. Programs call it at start.
void ignoreFileSizeLimitSignal();

}  // namespace quorin
