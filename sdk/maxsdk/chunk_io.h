#pragma once

// Saving and loading objects with a scene: a tree of chunks, each a 16-bit id and its bytes.
// Objects write their own chunks through ISave and read them back through ILoad; the host
// stores the chunks and the references between objects.
//
// The stand-in's byte form of a chunk: the id (u16 little-endian), the length of its content
// (u32 little-endian), then the content: bytes, or further chunks.

#include <cstdint>
#include <vector>

#include "sdk/maxsdk/max_types.h"

enum IOResult : int { IO_OK = 0, IO_END = 1, IO_ERROR = 2 };

class ISave {
public:
    virtual ~ISave();
    virtual void BeginChunk(USHORT id) = 0;
    virtual void EndChunk() = 0;
    // Appends the bytes to the open chunk; `written` (may be null) receives the count.
    virtual IOResult Write(const void* bytes, ULONG count, ULONG* written) = 0;

    // A text as the rest of the open chunk: its characters as u32 little-endian words.
    IOResult WriteWString(const MCHAR* text);
    template <typename T>
    IOResult WriteValue(const T& value) {
        ULONG written = 0;
        return Write(&value, ULONG(sizeof value), &written);
    }
};

class ILoad {
public:
    virtual ~ILoad();
    // Enters the next chunk of the current level: IO_OK, IO_END when the level has no more,
    // IO_ERROR when the bytes do not hold a whole chunk.
    virtual IOResult OpenChunk() = 0;
    virtual USHORT CurChunkID() = 0;
    // The bytes of the open chunk's content not read yet.
    virtual ULONG RemainingInChunk() = 0;
    // Leaves the open chunk, skipping what was not read.
    virtual IOResult CloseChunk() = 0;
    // Reads from the open chunk; IO_ERROR (and nothing read) when it holds fewer bytes.
    virtual IOResult Read(void* bytes, ULONG count, ULONG* read) = 0;

    // The rest of the open chunk as a text written by ISave::WriteWString.
    IOResult ReadWString(MSTR& text);
    template <typename T>
    IOResult ReadValue(T& value) {
        ULONG read = 0;
        return Read(&value, ULONG(sizeof value), &read);
    }
};

// The host's chunk writer: builds the chunk tree in memory.
class MemoryChunkWriter final : public ISave {
public:
    void BeginChunk(USHORT id) override;
    void EndChunk() override;
    IOResult Write(const void* bytes, ULONG count, ULONG* written) override;
    // The chunks written so far; every chunk begun must have ended.
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    std::vector<size_t> open_;  // where each open chunk's header starts
};

// The host's chunk reader over bytes it does not own (they must outlive it). Every length is
// checked against the chunk that holds it, so any bytes read safely.
class MemoryChunkReader final : public ILoad {
public:
    MemoryChunkReader(const uint8_t* bytes, size_t size);
    IOResult OpenChunk() override;
    USHORT CurChunkID() override;
    ULONG RemainingInChunk() override;
    IOResult CloseChunk() override;
    IOResult Read(void* bytes, ULONG count, ULONG* read) override;
    // How far into the bytes the reader is.
    size_t Offset() const { return at_; }

private:
    struct Open {
        USHORT id;
        size_t end;
    };
    size_t levelEnd() const { return open_.empty() ? size_ : open_.back().end; }

    const uint8_t* bytes_;
    size_t size_;
    size_t at_ = 0;
    std::vector<Open> open_;
};
