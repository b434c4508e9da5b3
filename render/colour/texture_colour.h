#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <OpenColorIO/OpenColorABI.h>

#include "render/colour/builtin_spaces.h"

namespace OCIO_NAMESPACE {
class CPUProcessor;
}

namespace quorin {

using OcioCpuProcessor = std::shared_ptr<const OCIO_NAMESPACE::CPUProcessor>;

// How one texture's texels reach the rendering space. Matrix conversions (optionally after the
// sRGB curve) are left to the shader; anything else runs per texel on the CPU through `processor`.
struct TextureColour {
    bool srgbDecode = false;
    uint32_t matrixKind = kMatrixNone;
    Matrix3 matrix = kIdentityMatrix;
    OcioCpuProcessor processor;  // when set, srgbDecode and the matrix are not used
    std::string description;

    // One RGB value through the record (dome texels): out = what the shader and upload would give.
    void apply(const float in[3], float out[3]) const;
};

// Texels converted on the CPU are handed to OCIO in chunks of this many pixels.
inline constexpr uint64_t kTexelChunkPixels = 1048576;

// Runs the record's processor in place over `pixelCount` packed RGBA float pixels (alpha stays);
// does nothing when the record has no processor.
void applyProcessorToTexels(const TextureColour& record, float* rgba, uint64_t pixelCount);

// The record of a texture code in a built-in rendering space.
TextureColour builtinTextureColour(uint32_t textureCode, uint32_t renderingCode);

}  // namespace quorin
