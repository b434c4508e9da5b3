/*
 * Pins the built-in colour tables and the texel arithmetic built on them, without any OCIO config.
 * Constants are compared exactly, while computed results get a small tolerance. The tests go from
 * matrices, weights and chromaticities to the choice of a primaries conversion, and then to
 * complete texture records that decode and convert a texel. Codes outside the known range are
 * included, because their fallbacks are part of the behaviour checked here.
 */
#include <gtest/gtest.h>

#include "render/colour/builtin_spaces.h"
#include "render/colour/texture_colour.h"

namespace quorin {
namespace {

// Exact comparison works because the same decimal literal gives the same float on both sides. The
// last two checks fix that the kinds without a table matrix return the identity.
TEST(BuiltinSpaces, MatricesHoldTheTableValues) {
    const Matrix3 toAcescg = {0.6130974f, 0.3395231f, 0.0473795f, 0.0701937f, 0.9163539f,
                              0.0134524f, 0.0206156f, 0.1095698f, 0.8698146f};
    const Matrix3 toRec709 = {1.7050515f,  -0.6217921f, -0.0832594f, -0.1302597f, 1.1408048f,
                              -0.0105451f, -0.0240034f, -0.1289690f, 1.1529723f};
    EXPECT_EQ(kRec709ToAcescg, toAcescg);
    EXPECT_EQ(kAcescgToRec709, toRec709);
    EXPECT_EQ(builtinMatrix(kMatrixRec709ToAcescg), toAcescg);
    EXPECT_EQ(builtinMatrix(kMatrixAcescgToRec709), toRec709);
    EXPECT_EQ(builtinMatrix(kMatrixNone), kIdentityMatrix);
    EXPECT_EQ(builtinMatrix(kMatrixCustom), kIdentityMatrix);
}

TEST(BuiltinSpaces, MatricesAreInversesAndKeepWhite) {
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            float sum = 0;
            // Row times column of the row-major matrices. The table values are rounded to seven
            // decimals, so the product is the identity only to within a few millionths.
            for (int k = 0; k < 3; ++k) sum += kAcescgToRec709[row * 3 + k] * kRec709ToAcescg[k * 3 + col];
            EXPECT_NEAR(sum, row == col ? 1.0f : 0.0f, 5e-6f) << row << "," << col;
        }
    }
    // White stays white only if each row sums to 1, as in 0.6130974 + 0.3395231 + 0.0473795 = 1.
    const float white[3] = {1, 1, 1};
    float out[3];
    applyMatrix(kRec709ToAcescg, white, out);
    for (float c : out) EXPECT_NEAR(c, 1.0f, 1e-6f);
}

TEST(BuiltinSpaces, RenderingSpaceTable) {
    float w[3];
    luminanceWeights(1, w);
    EXPECT_EQ(w[0], 0.2722287f);
    EXPECT_EQ(w[1], 0.6740818f);
    EXPECT_EQ(w[2], 0.0536895f);
    // Codes 2 and 7 name no built-in space and must give the Rec.709 weights, just like code 0.
    for (int code : {0, 2, 7}) {
        luminanceWeights(code, w);
        EXPECT_EQ(w[0], 0.2126f);
        EXPECT_EQ(w[1], 0.7152f);
        EXPECT_EQ(w[2], 0.0722f);
    }

    const Chromaticities ap1 = builtinChromaticities(1);
    EXPECT_EQ(ap1.redX, 0.713f);
    EXPECT_EQ(ap1.redY, 0.293f);
    EXPECT_EQ(ap1.greenX, 0.165f);
    EXPECT_EQ(ap1.greenY, 0.830f);
    EXPECT_EQ(ap1.blueX, 0.128f);
    EXPECT_EQ(ap1.blueY, 0.044f);
    EXPECT_EQ(ap1.whiteX, 0.32168f);
    EXPECT_EQ(ap1.whiteY, 0.33767f);

    const Chromaticities rec709 = builtinChromaticities(0);
    EXPECT_EQ(rec709.redX, 0.64f);
    EXPECT_EQ(rec709.redY, 0.33f);
    EXPECT_EQ(rec709.greenX, 0.30f);
    EXPECT_EQ(rec709.greenY, 0.60f);
    EXPECT_EQ(rec709.blueX, 0.15f);
    EXPECT_EQ(rec709.blueY, 0.06f);
    EXPECT_EQ(rec709.whiteX, 0.3127f);
    EXPECT_EQ(rec709.whiteY, 0.3290f);

    EXPECT_STREQ(builtinRenderingName(1), "ACEScg (built-in)");
    EXPECT_STREQ(builtinRenderingName(0), "linear Rec.709 (built-in)");
    EXPECT_STREQ(builtinRenderingName(5), "linear Rec.709 (built-in)");
}

TEST(BuiltinSpaces, PrimariesConversionTable) {
    struct Case {
        uint32_t texture, rendering, kind;
    };
    // Columns are texture code, rendering code and expected kind. Codes 1 and 2 share Rec.709
    // primaries, so both need kind 1 in ACEScg; code 3 needs kind 2 in Rec.709. Rendering code 2
    // gets no conversion, although the weights and names treat an unknown code as Rec.709.
    const Case cases[] = {
        {0, 1, 0}, {1, 1, 1}, {2, 1, 1}, {3, 1, 0}, {0, 0, 0}, {1, 0, 0},
        {2, 0, 0}, {3, 0, 2}, {3, 2, 0}, {1, 2, 0}, {4, 1, 0}, {7, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(builtinPrimariesConversion(c.texture, c.rendering), c.kind) << c.texture << " in " << c.rendering;
}

TEST(BuiltinSpaces, TextureRecordsPerCode) {
    struct Case {
        uint32_t code, rendering;
        bool decode;
        uint32_t kind;
        const char* description;
    };
    const Case cases[] = {
        {1, 1, true, 1, "sRGB (+ built-in primaries matrix)"},
        {2, 1, false, 1, "linear Rec.709 (+ built-in primaries matrix)"},
        {3, 1, false, 0, "ACEScg"},
        {0, 1, false, 0, "raw"},
        {3, 0, false, 2, "ACEScg (+ built-in primaries matrix)"},
        {1, 0, true, 0, "sRGB"},
        {2, 0, false, 0, "linear Rec.709"},
        {5, 0, true, 0, "sRGB"},  // names are taken modulo 4; only code 1 decodes
    };
    for (const Case& c : cases) {
        const TextureColour record = builtinTextureColour(c.code, c.rendering);
        EXPECT_EQ(record.srgbDecode, c.code == 1) << c.code;
        EXPECT_EQ(record.matrixKind, c.kind) << c.code;
        // The matrix has to agree with the kind, so a record of kind 0 carries the identity.
        EXPECT_EQ(record.matrix, builtinMatrix(c.kind)) << c.code;
        EXPECT_EQ(record.description, c.description) << c.code;
        EXPECT_FALSE(record.processor);
    }
}

TEST(BuiltinSpaces, SrgbCurve) {
    EXPECT_EQ(srgbToLinear(0.0f), 0.0f);
    // 0.04045 is the knee of the curve and still belongs to the straight part, giving about
    // 0.00313.
    EXPECT_FLOAT_EQ(srgbToLinear(0.04045f), 0.04045f / 12.92f);
    EXPECT_NEAR(srgbToLinear(0.5f), 0.2140411f, 1e-6f);
    EXPECT_NEAR(srgbToLinear(1.0f), 1.0f, 1e-6f);
}

TEST(BuiltinSpaces, TexelThroughRecordMatchesShaderSteps) {
    const TextureColour record = builtinTextureColour(1, 1);
    const float in[3] = {0.5f, 0.25f, 1.0f};
    float out[3];
    record.apply(in, out);
    // Blue is written as 1 because the curve maps 1 to 1. The curve has to run before the matrix;
    // the other order would give different values.
    const float linear[3] = {srgbToLinear(0.5f), srgbToLinear(0.25f), 1.0f};
    float expected[3];
    applyMatrix(kRec709ToAcescg, linear, expected);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(out[i], expected[i]);

    // A default record must hand the texel through bit for bit, hence the exact comparison.
    TextureColour plain;
    plain.apply(in, out);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], in[i]);
}

}  // namespace
}  // namespace quorin
