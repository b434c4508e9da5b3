#pragma once

#include <array>
#include <cstdint>

#include "render/image/chromaticities.h"

namespace quorin {

// A 3x3 colour matrix, row-major, applied as out = M x rgb.
using Matrix3 = std::array<float, 9>;

inline constexpr Matrix3 kIdentityMatrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Matrix kinds a texture can carry to the GPU; the shader holds its own copy of kinds 1 and 2.
enum : uint32_t {
    kMatrixNone = 0,
    kMatrixRec709ToAcescg = 1,
    kMatrixAcescgToRec709 = 2,
    kMatrixCustom = 3,
};

// Rendering-space code of the scene's colour settings: 1 is ACEScg, anything else linear Rec.709.
inline constexpr uint32_t kRenderingAcescg = 1;
inline constexpr uint32_t kRenderingRec709 = 0;

extern const Matrix3 kRec709ToAcescg;
extern const Matrix3 kAcescgToRec709;

// The matrix of a kind: the two built-in ones, identity for every other kind.
const Matrix3& builtinMatrix(uint32_t kind);

// Which built-in matrix takes a texture of the given code into the rendering space.
uint32_t builtinPrimariesConversion(uint32_t textureCode, uint32_t renderingCode);

// Name of a texture code in descriptions ("raw", "sRGB", "linear Rec.709", "ACEScg"), by code modulo 4.
const char* builtinTextureCodeName(uint32_t textureCode);

// "ACEScg (built-in)" or "linear Rec.709 (built-in)".
const char* builtinRenderingName(int renderingCode);
// "ACEScg" or "linear Rec.709", for messages that name the space without the suffix.
const char* builtinRenderingShortName(int renderingCode);

void luminanceWeights(int renderingCode, float out[3]);
Chromaticities builtinChromaticities(int renderingCode);

// The sRGB decoding curve of one component, single precision.
float srgbToLinear(float c);

// out = m x in; `out` may alias `in`.
void applyMatrix(const Matrix3& m, const float in[3], float out[3]);

}  // namespace quorin
