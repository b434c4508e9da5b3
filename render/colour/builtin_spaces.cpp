/*
 * Supplies the colour constants and small conversions that work without an OCIO config: matrices
 * between linear Rec.709 and ACEScg, luminance weights, chromaticities, names and the sRGB curve.
 * A texture code and a rendering code select a matrix kind, and the kind selects the matrix. The
 * functions keep no state.
 */
#include "render/colour/builtin_spaces.h"

#include <cmath>

namespace quorin {

const Matrix3 kRec709ToAcescg = {
    0.6130974f, 0.3395231f, 0.0473795f, 0.0701937f, 0.9163539f, 0.0134524f, 0.0206156f, 0.1095698f, 0.8698146f,
};

// The inverse of kRec709ToAcescg up to rounding, so change both together. Each row of either
// matrix sums to 1, which keeps equal RGB such as (1, 1, 1) neutral.
const Matrix3 kAcescgToRec709 = {
    1.7050515f, -0.6217921f, -0.0832594f, -0.1302597f, 1.1408048f, -0.0105451f, -0.0240034f, -0.1289690f, 1.1529723f,
};

const Matrix3& builtinMatrix(uint32_t kind) {
    if (kind == kMatrixRec709ToAcescg) return kRec709ToAcescg;
    if (kind == kMatrixAcescgToRec709) return kAcescgToRec709;
    // kMatrixCustom also ends here; its real values are in the texture's own record.
    return kIdentityMatrix;
}

uint32_t builtinPrimariesConversion(uint32_t textureCode, uint32_t renderingCode) {
    // Codes 1 and 2 differ only in the sRGB curve, which no matrix can undo, so they share one.
    // Raw data (0) gets none in either space.
    if (renderingCode == kRenderingAcescg && (textureCode == 1 || textureCode == 2)) return kMatrixRec709ToAcescg;
    if (renderingCode == kRenderingRec709 && textureCode == 3) return kMatrixAcescgToRec709;
    return kMatrixNone;
}

const char* builtinTextureCodeName(uint32_t textureCode) {
    static const char* const names[4] = {"raw", "sRGB", "linear Rec.709", "ACEScg"};
    // The modulo keeps the index inside the table: code 7 reads as "ACEScg".
    return names[textureCode % 4];
}

const char* builtinRenderingName(int renderingCode) {
    return renderingCode == 1 ? "ACEScg (built-in)" : "linear Rec.709 (built-in)";
}

const char* builtinRenderingShortName(int renderingCode) { return renderingCode == 1 ? "ACEScg" : "linear Rec.709"; }

void luminanceWeights(int renderingCode, float out[3]) {
    if (renderingCode == 1) {
        // The Y row of the ACEScg-to-XYZ matrix.
        out[0] = 0.2722287f;
        out[1] = 0.6740818f;
        out[2] = 0.0536895f;
    } else {
        out[0] = 0.2126f;
        out[1] = 0.7152f;
        out[2] = 0.0722f;
    }
}

Chromaticities builtinChromaticities(int renderingCode) {
    if (renderingCode == 1) return {0.713f, 0.293f, 0.165f, 0.830f, 0.128f, 0.044f, 0.32168f, 0.33767f};
    return {0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.3290f};
}

// Negative input takes the linear branch, so pow never sees a negative base. Example: 0.5 gives
// about 0.214.
float srgbToLinear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

void applyMatrix(const Matrix3& m, const float in[3], float out[3]) {
    // All inputs are copied before the first write, which is what lets out be the same array as
    // in.
    const float r = in[0], g = in[1], b = in[2];
    out[0] = m[0] * r + m[1] * g + m[2] * b;
    out[1] = m[3] * r + m[4] * g + m[5] * b;
    out[2] = m[6] * r + m[7] * g + m[8] * b;
}

}  // namespace quorin
