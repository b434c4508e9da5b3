#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace quorin {

// A file written under a temporary name beside its final path and renamed into place only
// when every byte reached the disk: a failed write never leaves a half-written file under the
// final name (an older file there stays untouched). The temporary file is removed unless
// commit() succeeds.
class OutputFile {
public:
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool isOpen() const { return file_ != nullptr; }
    // False once any write failed; later writes are skipped.
    bool write(const void* data, size_t size);
    // Flushes, syncs, closes and renames; true only when all of it succeeded.
    bool commit();

private:
    void discard();

    std::string path_;
    std::string tempPath_;
    FILE* file_ = nullptr;
    bool failed_ = false;
};

}  // namespace quorin
