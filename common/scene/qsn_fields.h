#pragma once

// Byte offsets of the fields of every .qsn record, named once for the reader and the writer.
// Each namespace is one record kind; offsets count from the record's first byte. Records
// written shorter by older writers read as if their missing tail held the defaults.

#include <cstddef>

namespace quorin::qsn {

// STRT payload: first index, string count, then (u32 length, bytes) per string.
namespace strt {
inline constexpr size_t kFirst = 0, kCount = 4, kStrings = 8;
}

// One TEXR record (kTexrRecordBytes).
namespace texr {
inline constexpr size_t kId = 0, kName = 8, kPath = 12, kColourSpace = 16, kUvSet = 20, kWrap = 24, kPixelFormat = 28,
                        kWidth = 32, kHeight = 36, kUvTransform = 40,  // 6 f32
    kReservedId = 64, kPixelOffset = 72, kPixelBytes = 80, kColourSpaceName = 88;
}

// One MATL record head (kMatlHeadBytes), followed by the block words and the bindings.
namespace matl {
inline constexpr size_t kId = 0, kName = 8, kReservedWord = 12, kWordCount = 16, kBindingCount = 20;
}

// One texture binding of a MATL record (kBindingBytes).
namespace binding {
inline constexpr size_t kParam = 0, kFlags = 4, kTextureId = 8;
}

// The MESH payload head (kMeshHeadBytes), followed by the array descriptors.
namespace mesh {
inline constexpr size_t kName = 0, kVertexCount = 8, kTriangleCount = 16, kArrayCount = 24;
}

// One MESH array descriptor (kMeshArrayDescBytes).
namespace mesh_array {
inline constexpr size_t kKind = 0, kElementBytes = 4, kOffset = 8, kBytes = 16;
}

// The INST payload head (kInstHeadBytes): record size, array sizes and where each part starts.
namespace inst_head {
inline constexpr size_t kRecordBytes = 0, kMaterialCount = 8, kTransformCount = 16, kRecordsAt = 24, kMaterialsAt = 32,
                        kTransformsAt = 40;
}

// One INST record (kInstRecordBytes).
namespace inst {
inline constexpr size_t kId = 0, kMeshId = 8, kName = 16, kFlags = 20, kFirstMaterial = 24, kMaterialCount = 28,
                        kFirstTransform = 32, kTransformCount = 36, kReservedId = 40, kReservedWord = 48, kUserId = 56,
                        kRandomSeed = 60;
}

// One LGHT record (kLghtRecordBytes).
namespace lght {
inline constexpr size_t kId = 0, kName = 8, kType = 12, kFlags = 16, kUnits = 20, kTransform = 24,  // 12 f32
    kSize = 72, kColour = 80, kIntensity = 92, kReservedId = 96, kTemperature = 112, kLightGroup = 116;
}

// Single-record chunks begin with their own size (kRecordBytes = 0).
inline constexpr size_t kRecordBytesField = 0;

// CAMR (kCamrRecordBytes).
namespace camr {
inline constexpr size_t kTransform = 4, kFov = 52, kFovIsVertical = 56, kReserved = 60,  // 9 f32
    kPixelAspect = 96;
}

// ENVR (kEnvrRecordBytes).
namespace envr {
inline constexpr size_t kType = 4, kColour = 8, kIntensity = 20, kDomeTexture = 24, kRotation = 32,
                        kVisibleToCamera = 36;
}

// SETT (kSettRecordBytes): one 32-bit word per setting.
namespace sett {
inline constexpr size_t kWidth = 4, kHeight = 8, kSamples = 12, kMaxDepth = 16, kRrDepth = 20, kSeed = 24,
                        kIndirectClamp = 28, kLodMode = 32, kDomeSampling = 36, kNoiseThreshold = 40, kTimeLimit = 44,
                        kRegionX0 = 48, kRegionY0 = 52, kRegionX1 = 56, kRegionY1 = 60, kNoiseScale = 64;
}

// One AOVS record (kAovsRecordBytes).
namespace aovs {
inline constexpr size_t kType = 0, kName = 4, kReserved0 = 8, kReserved1 = 12;
}

// COLR (kColrRecordBytes).
namespace colr {
inline constexpr size_t kBuiltinSpace = 4, kOcioConfig = 8, kNitsPerUnit = 12, kRenderingSpaceName = 16,
                        kInputSpaceName = 20;
}

// CMIT (kCmitRecordBytes).
namespace cmit {
inline constexpr size_t kFrame = 4, kTime = 8, kValue = 16;
}

}  // namespace quorin::qsn
