#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorin::max {

// A classic zip archive whose entries are all stored (method 0), streamed through at most one
// 1 MiB buffer whatever an entry's size. Names are UTF-8 and flagged so (bit 11); there are no
// ZIP64 records, extra fields, comments or data descriptors, so every offset and size must fit
// 32 bits: an entry that would end past 4 GiB is refused, as are names a reader could take for
// a path outside the archive's folder. The file is the user's alone (0600): a bug report holds
// the environment and logs with paths. Every write stays within the file-size limit (past it
// the archive fails with EFBIG instead of raising the limit's signal). One thread uses a writer
// for one archive.
class ZipWriter {
public:
    // How the archive file is created: replacing what is there, or only when nothing is.
    enum class Creation { Replace, New };

    // Largest entry, and the most entries an archive holds.
    static constexpr uint64_t kMaxEntryBytes = 0xFFFFFFF0u;
    static constexpr size_t kMaxEntries = 0xFFFF;
    // The copy buffer of one entry.
    static constexpr size_t kBufferBytes = 1u << 20;

    // Creates the file for binary writing. When that fails the writer is not open, openError
    // tells why (an errno value; EEXIST for Creation::New on an existing name), and every call
    // returns false without effect.
    explicit ZipWriter(const std::wstring& path, Creation creation = Creation::Replace);
    // Closes a file still open without a central directory: the partial file is no archive and
    // its owner deletes it.
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int openError() const { return openError_; }
    // The errno value of the first failed write, seek or close; 0 while there was none.
    int writeError() const { return writeError_; }

    // Adds an entry holding at most `size` bytes read from `source` at its current position
    // (the caller positions and closes it). A source that ends early gives an entry of the
    // bytes it had. True when the entry is in the archive; false when it was refused (nothing
    // written, later entries still possible) or a write error happened now or before.
    bool addFile(std::string_view name, uint64_t size, std::FILE* source);
    // The same from memory: the first `size` bytes of `bytes`, or all of them when shorter.
    bool addData(std::string_view name, uint64_t size, std::string_view bytes);

    // Writes the central directory and the end record and closes the file. True only when the
    // whole archive was written and closed without error. The writer is closed afterwards.
    bool finish();

    // A name a reader extracts inside its target folder: not empty, at most 65,535 bytes, not
    // absolute (no leading "/", no drive letter), no "\" and no ".." part.
    static bool isSafeEntryName(std::string_view name);

private:
    struct ZipEntry {
        std::string name;
        uint32_t crc32 = 0;
        uint32_t size = 0;
        uint32_t localHeaderOffset = 0;
        uint16_t dosTime = 0;
        uint16_t dosDate = 0;
    };
    bool accepts(std::string_view name, uint64_t size);
    // Writes one entry whose bytes come from next(wanted): the following at most `wanted`
    // bytes, none at the source's end.
    template <typename NextChunk>
    bool addEntry(std::string_view name, uint64_t size, NextChunk next);
    // Writes at `offset`; a failure is kept (the first one's errno) and fails the archive.
    void writeAt(uint64_t offset, const void* data, size_t size);
    // Appends at the end of what was written so far.
    void writeBytes(const void* data, size_t size);
    void copyChunk(const uint8_t* data, size_t size);

    int fd_ = -1;
    int openError_ = 0;
    int writeError_ = 0;
    uint64_t end_ = 0;  // the archive's length so far, holes included
    std::vector<ZipEntry> entries_;
};

}  // namespace quorin::max
