#pragma once

// Layout constants of the .qsn byte format shared by the reader and the writer. Every offset
// here is binding: the render server and the plug-in exchange exactly these bytes.

#include <bit>
#include <cstdint>
#include <cstring>

namespace quorin::qsn {

static_assert(std::endian::native == std::endian::little, "qsn streams are read in place");

inline constexpr char kMagic[4] = {'Q', 'S', 'N', '0'};
inline constexpr uint16_t kMajor = 0;
inline constexpr uint16_t kMinor = 7;
inline constexpr uint32_t kEndianTag = 0x01020304u;
inline constexpr uint32_t kHeaderBytes = 64;
inline constexpr uint32_t kChunkHeaderBytes = 64;
inline constexpr uint64_t kAlign = 64;
// Files older than this minor store materials in the old meaning.
inline constexpr uint16_t kFirstCurrentMaterialMinor = 3;

// Chunk kinds (chunk header offset 6).
inline constexpr uint16_t kChunkRecords = 0;
inline constexpr uint16_t kChunkRemovals = 1;

// File header offsets.
inline constexpr size_t kHdrMagic = 0, kHdrMajor = 4, kHdrMinor = 6, kHdrBytes = 8, kHdrEndian = 12,
                        kHdrMetresPerUnit = 16, kHdrTime = 24, kHdrFrame = 32;
// Chunk header offsets.
inline constexpr size_t kChkTag = 0, kChkVersion = 4, kChkKind = 6, kChkPayload = 8, kChkValue = 16, kChkCount = 24;

// Record sizes written.
inline constexpr uint32_t kTexrRecordBytes = 96;
inline constexpr uint32_t kMatlHeadBytes = 24;
inline constexpr uint32_t kBindingBytes = 16;
inline constexpr uint32_t kMeshHeadBytes = 32;
inline constexpr uint32_t kMeshArrayDescBytes = 24;
inline constexpr uint32_t kInstHeadBytes = 48;
inline constexpr uint32_t kInstRecordBytes = 64;
inline constexpr uint32_t kTransformBytes = 48;
inline constexpr uint32_t kLghtRecordBytes = 128;
inline constexpr uint32_t kCamrRecordBytes = 100;
inline constexpr uint32_t kEnvrRecordBytes = 40;
inline constexpr uint32_t kSettRecordBytes = 68;
inline constexpr uint32_t kAovsRecordBytes = 16;
inline constexpr uint32_t kColrRecordBytes = 24;
inline constexpr uint32_t kCmitRecordBytes = 24;
// Multi-record chunks (TEXR, LGHT, AOVS) put their records after a u32 size and a u32 zero.
inline constexpr uint32_t kRecordTableOffset = 8;

// Record versions written in the chunk header.
inline constexpr uint16_t kTexrVersion = 1;
inline constexpr uint16_t kMatlVersion = 2;
inline constexpr uint16_t kAovsVersion = 1;

// MESH array kinds.
enum MeshArrayKind : uint32_t {
    kArrayPositions = 1,
    kArrayNormals = 2,
    kArrayUv0 = 3,  // 3..6: UV sets 0..3
    kArrayIndices = 7,
    kArrayTriSlots = 8,
    kArrayTangents = 9,
};

// Little-endian field access (the host is little-endian, so these are plain copies).
template <class T>
inline T load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
inline void store(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

inline uint64_t alignUp(uint64_t v) { return (v + (kAlign - 1)) & ~(kAlign - 1); }

}  // namespace quorin::qsn
