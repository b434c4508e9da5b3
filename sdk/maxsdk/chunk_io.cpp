/*
 * Writes and reads a tree of chunks held in one flat byte array. The writer reserves a header when
 * a chunk begins and fills in its length when the chunk ends, so chunks must end in reverse order
 * of their start. The reader keeps a stack of open chunks with their end offsets, and the
 * innermost end limits what can be opened or read next.
 */
#include "sdk/maxsdk/chunk_io.h"

#include <cstring>

namespace {
constexpr size_t kHeaderBytes = 6;  // u16 id, u32 content length
}  // namespace

ISave::~ISave() = default;
ILoad::~ILoad() = default;

IOResult ISave::WriteWString(const MCHAR* text) {
    for (const MCHAR* c = text ? text : L""; *c; ++c)
        if (WriteValue(uint32_t(*c)) != IO_OK) return IO_ERROR;
    return IO_OK;
}

IOResult ILoad::ReadWString(MSTR& text) {
    const ULONG remaining = RemainingInChunk();
    // Tested before the text is cleared, so a length that is not a whole number of characters
    // leaves the caller's text as it was.
    if (remaining % 4 != 0) return IO_ERROR;
    text.clear();
    text.reserve(remaining / 4);
    for (ULONG i = 0; i < remaining / 4; ++i) {
        uint32_t c = 0;
        if (ReadValue(c) != IO_OK) return IO_ERROR;
        text.push_back(MCHAR(c));
    }
    return IO_OK;
}

void MemoryChunkWriter::BeginChunk(USHORT id) {
    open_.push_back(bytes_.size());
    // The length bytes stay zero until EndChunk; the start is kept as an offset because growing
    // the vector can move its bytes.
    bytes_.resize(bytes_.size() + kHeaderBytes);
    std::memcpy(&bytes_[open_.back()], &id, sizeof id);
}

void MemoryChunkWriter::EndChunk() {
    if (open_.empty()) return;
    const size_t start = open_.back();
    open_.pop_back();
    // A parent's length includes its children's headers: with a parent at 0, a child at 6 and a
    // 4-byte value the size is 16, so the child gets 16 - 6 - 6 = 4 and the parent 16 - 0 - 6 =
    // 10.
    const uint32_t length = uint32_t(bytes_.size() - start - kHeaderBytes);
    std::memcpy(&bytes_[start + 2], &length, sizeof length);
}

IOResult MemoryChunkWriter::Write(const void* bytes, ULONG count, ULONG* written) {
    if (written) *written = 0;
    if (open_.empty()) return IO_ERROR;  // content belongs in a chunk
    const auto* first = static_cast<const uint8_t*>(bytes);
    bytes_.insert(bytes_.end(), first, first + count);
    if (written) *written = count;
    return IO_OK;
}

MemoryChunkReader::MemoryChunkReader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

IOResult MemoryChunkReader::OpenChunk() {
    const size_t end = levelEnd();
    if (at_ == end) return IO_END;
    if (end - at_ < kHeaderBytes) return IO_ERROR;
    USHORT id = 0;
    uint32_t length = 0;
    std::memcpy(&id, bytes_ + at_, sizeof id);
    std::memcpy(&length, bytes_ + at_ + 2, sizeof length);
    // At least a header's bytes remain here, so the subtraction cannot wrap, and no sum with an
    // unchecked length is formed.
    if (length > end - at_ - kHeaderBytes) return IO_ERROR;
    at_ += kHeaderBytes;
    open_.push_back({id, at_ + length});
    return IO_OK;
}

USHORT MemoryChunkReader::CurChunkID() { return open_.empty() ? 0 : open_.back().id; }

ULONG MemoryChunkReader::RemainingInChunk() { return open_.empty() ? 0 : ULONG(open_.back().end - at_); }

IOResult MemoryChunkReader::CloseChunk() {
    if (open_.empty()) return IO_ERROR;
    // Jumps to the recorded end, so unread content and unopened children are passed over and the
    // next sibling comes up.
    at_ = open_.back().end;
    open_.pop_back();
    return IO_OK;
}

IOResult MemoryChunkReader::Read(void* bytes, ULONG count, ULONG* read) {
    if (read) *read = 0;
    if (open_.empty() || count > open_.back().end - at_) return IO_ERROR;
    if (count) std::memcpy(bytes, bytes_ + at_, count);
    at_ += count;
    if (read) *read = count;
    return IO_OK;
}
