/*
 * Writes a zip archive front to back, with each entry stored uncompressed. An add method passes
 * its source to addEntry, which writes a local header with blank CRC and sizes, streams the data,
 * then goes back to fill them in. end_ is where the next bytes go, entries_ collects what the
 * central directory needs, and writeError_ holds the first failure and stops all later writes.
 * finish must come last: it writes the directory, without which the file is not a complete
 * archive, and closes the file.
 */
#include "max/report/zip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "common/output_file.h"
#include "common/utf8.h"
#include "platform/file_writing.h"
#include "platform/handles.h"

namespace quorin::max {

namespace {

constexpr uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr uint32_t kCentralHeaderSignature = 0x02014B50;
constexpr uint32_t kEndRecordSignature = 0x06054B50;
constexpr uint16_t kVersion = 20;
// Bit 11 of the flags: the entry name is UTF-8.
constexpr uint16_t kUtf8NameFlag = 0x0800;
constexpr uint64_t kLocalHeaderBytes = 30;
// The CRC follows the signature (4 bytes) and five 16-bit fields: version, flags, method, time and
// date, so 4 + 5 * 2 = 14.
constexpr uint64_t kCrcOffset = 14;
constexpr uint64_t kMaxOffset = 0xFFFFFFFFu;
constexpr size_t kMaxNameBytes = 0xFFFF;
// Zero chunks at least this long are left as holes instead of written (a sparse source stays
// sparse in the archive); shorter ones are not worth a seek.
constexpr size_t kHoleBytes = 64u << 10;

// Builds a record byte by byte, low byte first as zip requires, whatever the machine's byte order.
// Appending calls can be chained in field order.
class Bytes {
public:
    Bytes& u16(uint16_t v) {
        bytes_.push_back(uint8_t(v));
        bytes_.push_back(uint8_t(v >> 8));
        return *this;
    }
    Bytes& u32(uint32_t v) { return u16(uint16_t(v)).u16(uint16_t(v >> 16)); }
    Bytes& text(std::string_view s) {
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        return *this;
    }
    const uint8_t* data() const { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
};

// MS-DOS time and date of the local wall clock, two-second resolution; years before 1980 (a
// clock set wrong) are stored as 1980-01-01 00:00.
void dosTimeNow(uint16_t& dosTime, uint16_t& dosDate) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!::localtime_r(&now, &local) || local.tm_year < 80) {
        dosTime = 0;
        dosDate = 1 * 32 + 1;
        return;
    }
    // Hours sit above bit 11, minutes above bit 5, and seconds are halved: 17:31:18 is 17 * 2048 +
    // 31 * 32 + 9 = 35817.
    dosTime = uint16_t(local.tm_hour * 2048 + local.tm_min * 32 + local.tm_sec / 2);
    dosDate = uint16_t((local.tm_year - 80) * 512 + (local.tm_mon + 1) * 32 + local.tm_mday);
}

bool allZero(const uint8_t* data, size_t size) {
    // Comparing the block with itself shifted by one byte shows that all neighbours are equal;
    // with a first byte of 0, all are 0. The size test comes first because size - 1 would wrap for
    // an empty block.
    return size > 0 && data[0] == 0 && std::memcmp(data, data + 1, size - 1) == 0;
}

}  // namespace

ZipWriter::ZipWriter(const std::wstring& path, Creation creation) {
    os::WriteMode mode;
    mode.existing = creation == Creation::New ? os::WriteMode::Existing::Refuse : os::WriteMode::Existing::Truncate;
    openError_ = os::openForWriting(toUtf8(path), mode, fd_);
}

// finish leaves -1 in fd_, so a descriptor it closed is not closed a second time here. Destroying
// the writer does not finish the archive.
ZipWriter::~ZipWriter() { os::closeFd(fd_); }

// Accepts only relative names with forward slashes that cannot climb out of the folder they are
// unpacked into. "logs/a..b" passes; "/a", "C:a" and "logs/../a" do not.
bool ZipWriter::isSafeEntryName(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameBytes) return false;
    if (name.front() == '/' || name.find('\\') != std::string_view::npos) return false;
    // The cast matters: isalpha is undefined for negative values, which bytes of a UTF-8 name can
    // be where char is signed.
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) return false;
    for (size_t start = 0; start <= name.size();) {
        const size_t slash = std::min(name.find('/', start), name.size());
        if (name.substr(start, slash - start) == "..") return false;
        start = slash + 1;
    }
    return true;
}

bool ZipWriter::accepts(std::string_view name, uint64_t size) {
    if (fd_ < 0 || writeError_ != 0 || size > kMaxEntryBytes || entries_.size() >= kMaxEntries ||
        !isSafeEntryName(name))
        return false;
    // Every field is 32 bits: the entry must end where the central directory's offset still fits.
    return end_ + kLocalHeaderBytes + name.size() + size <= kMaxOffset;
}

void ZipWriter::writeAt(uint64_t offset, const void* data, size_t size) {
    if (writeError_ != 0 || size == 0) return;
    // A failure that leaves errno at 0 is stored as EIO, since 0 in writeError_ means no error.
    if (!writeWithinLimit(fd_, data, size, int64_t(offset))) writeError_ = errno != 0 ? errno : EIO;
}

void ZipWriter::writeBytes(const void* data, size_t size) {
    writeAt(end_, data, size);
    end_ += size;
}

void ZipWriter::copyChunk(const uint8_t* data, size_t size) {
    // A hole: the next write beyond it makes the file long enough.
    if (size >= kHoleBytes && allZero(data, size)) {
        // The skipped bytes read back as zeros, and addEntry has already counted them in the CRC.
        // finish always writes an end record, so no hole is left at the end of a finished file.
        end_ += size;
        return;
    }
    writeBytes(data, size);
}

template <typename NextChunk>
bool ZipWriter::addEntry(std::string_view name, uint64_t size, NextChunk next) {
    // Refusing here, before a byte is written, leaves the archive as it was, so the caller can go
    // on with other entries.
    if (!accepts(name, size)) return false;

    ZipEntry entry;
    entry.name = name;
    dosTimeNow(entry.dosTime, entry.dosDate);
    entry.localHeaderOffset = uint32_t(end_);
    Bytes header;
    // The zero after the flags is method 0, stored, which is why the compressed and uncompressed
    // sizes are the same number later.
    header.u32(kLocalHeaderSignature).u16(kVersion).u16(kUtf8NameFlag).u16(0).u16(entry.dosTime).u16(entry.dosDate);
    header.u32(0).u32(0).u32(0).u16(uint16_t(name.size())).u16(0).text(name);
    writeBytes(header.data(), header.size());

    uLong crc = ::crc32(0, nullptr, 0);
    uint64_t total = 0;
    while (total < size && writeError_ == 0) {
        const std::span<const uint8_t> chunk = next(size_t(std::min<uint64_t>(size - total, kBufferBytes)));
        // The source may end early, for instance when a file has shrunk. The size given is only an
        // upper limit; the entry records the bytes that really came.
        if (chunk.empty()) break;
        crc = ::crc32(crc, chunk.data(), uInt(chunk.size()));
        copyChunk(chunk.data(), chunk.size());
        total += chunk.size();
    }
    entry.crc32 = uint32_t(crc);
    entry.size = uint32_t(total);

    // The header's CRC and sizes, now that they are known.
    Bytes patch;
    patch.u32(entry.crc32).u32(entry.size).u32(entry.size);
    // Writes back into the header without moving end_, so the next entry still starts after this
    // one's data.
    writeAt(entry.localHeaderOffset + kCrcOffset, patch.data(), patch.size());
    entries_.push_back(std::move(entry));
    return writeError_ == 0;
}

// Reads from the stream's current position and leaves closing it to the caller.
bool ZipWriter::addFile(std::string_view name, uint64_t size, std::FILE* source) {
    if (!source) return false;
    // One buffer for this entry, never more than 1 MiB.
    std::vector<uint8_t> buffer(size_t(std::min<uint64_t>(size, kBufferBytes)));
    return addEntry(name, size, [&](size_t wanted) {
        // A short read is not the end: ask again until nothing comes.
        size_t got = 0;
        while (got < wanted) {
            const size_t n = std::fread(buffer.data() + got, 1, wanted - got, source);
            if (n == 0) break;
            got += n;
        }
        return std::span<const uint8_t>(buffer.data(), got);
    });
}

bool ZipWriter::addData(std::string_view name, uint64_t size, std::string_view bytes) {
    // Memory is written from where it lies, without a copy.
    std::span<const uint8_t> rest(reinterpret_cast<const uint8_t*>(bytes.data()),
                                  size_t(std::min<uint64_t>(size, bytes.size())));
    return addEntry(name, size, [&](size_t wanted) {
        const std::span<const uint8_t> chunk = rest.first(std::min(wanted, rest.size()));
        // Once the memory is used up, the next chunk is empty, which addEntry takes as the end.
        rest = rest.subspan(chunk.size());
        return chunk;
    });
}

bool ZipWriter::finish() {
    if (fd_ < 0) return false;
    // Taken before the directory is written, because writeBytes moves end_.
    const uint64_t directoryOffset = end_;
    Bytes directory;
    for (const ZipEntry& entry : entries_) {
        directory.u32(kCentralHeaderSignature).u16(kVersion).u16(kVersion).u16(kUtf8NameFlag).u16(0);
        directory.u16(entry.dosTime).u16(entry.dosDate).u32(entry.crc32).u32(entry.size).u32(entry.size);
        // After the name length come zeros for the extra field, comment, disk number and
        // attributes.
        directory.u16(uint16_t(entry.name.size())).u16(0).u16(0).u16(0).u16(0).u32(0);
        directory.u32(entry.localHeaderOffset).text(entry.name);
    }
    writeBytes(directory.data(), directory.size());
    Bytes end;
    end.u32(kEndRecordSignature).u16(0).u16(0).u16(uint16_t(entries_.size())).u16(uint16_t(entries_.size()));
    // The offset fits 32 bits because accepts let no entry end beyond kMaxOffset.
    end.u32(uint32_t(directory.size())).u32(uint32_t(directoryOffset)).u16(0);
    writeBytes(end.data(), end.size());

    // Cleared before closing, so a second finish returns false and the destructor has nothing left
    // to close.
    const int fd = std::exchange(fd_, -1);
    // Closing can be the first moment a delayed write error shows; an earlier error is kept, as it
    // is nearer the cause.
    if (const int error = os::closeFd(fd); error != 0 && writeError_ == 0) writeError_ = error;
    return writeError_ == 0;
}

}  // namespace quorin::max
