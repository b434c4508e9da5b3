#pragma once

// The layout of a frame section: a 4096-byte header page, then two slots, each on a 4096-byte
// boundary and holding one width x height image of RGBA f32 pixels (16 bytes a pixel, rows top
// to bottom, no padding: the renderer's image layout).

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace quorin::ipc {

inline constexpr char kFrameMagic[4] = {'Q', 'N', 'F', 'B'};
inline constexpr uint32_t kFrameSectionVersion = 1;
inline constexpr uint32_t kPixelFormatRgbaF32 = 1;
inline constexpr uint64_t kFrameHeaderBytes = 4096;
inline constexpr uint64_t kFrameSlotAlign = 4096;
inline constexpr uint64_t kBytesPerPixel = 16;
inline constexpr uint32_t kFrameSlots = 2;

struct FrameSlotRecord {
    uint64_t sequence;  // 0 never written, odd while written, even once complete; atomic access only
    uint32_t samplesPerPixel;
    uint8_t reserved[20];
};

struct FrameSectionHeader {
    char magic[4];
    uint32_t version;
    uint32_t width;
    uint32_t height;
    uint32_t pixelFormat;
    uint32_t reserved0;
    uint64_t frameBytes;  // width x height x 16
    uint64_t slotOffset[kFrameSlots];
    FrameSlotRecord slots[kFrameSlots];
    uint8_t reserved[3984];
};

// The bytes the header sets; the rest of the page stays zero.
inline constexpr size_t kFrameHeaderUsedBytes = 112;

static_assert(std::is_standard_layout_v<FrameSectionHeader> && std::is_trivially_copyable_v<FrameSectionHeader>);
static_assert(sizeof(FrameSlotRecord) == 32 && offsetof(FrameSlotRecord, samplesPerPixel) == 8);
static_assert(sizeof(FrameSectionHeader) == kFrameHeaderBytes);
static_assert(offsetof(FrameSectionHeader, version) == 4 && offsetof(FrameSectionHeader, width) == 8 &&
              offsetof(FrameSectionHeader, height) == 12 && offsetof(FrameSectionHeader, pixelFormat) == 16 &&
              offsetof(FrameSectionHeader, reserved0) == 20 && offsetof(FrameSectionHeader, frameBytes) == 24 &&
              offsetof(FrameSectionHeader, slotOffset) == 32 && offsetof(FrameSectionHeader, slots) == 48 &&
              offsetof(FrameSectionHeader, reserved) == kFrameHeaderUsedBytes);

// 4096 + 2 x (width x height x 16 rounded up to 4096). A size beyond 64 bits gives UINT64_MAX,
// which no section can have.
uint64_t frameSectionBytes(uint32_t width, uint32_t height);

// The server's check of a header (a copy taken from a section of `sectionBytes` bytes) against
// the job's image size; `error` says what is wrong.
bool checkFrameHeaderBytes(const FrameSectionHeader& header, uint64_t sectionBytes, uint32_t width, uint32_t height,
                           std::string& error);

}  // namespace quorin::ipc
