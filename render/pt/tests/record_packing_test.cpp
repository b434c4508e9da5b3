/*
 * Checks on the CPU, without a Vulkan device, how scene values are turned into what the shaders
 * read: normal matrices, material feature bits and the shader binding table's layout.
 */
#include <gtest/gtest.h>

#include "render/gpu/sbt_layout.h"
#include "render/pt/feature_names.h"
#include "render/pt/record_packing.h"

namespace quorin {
namespace {

TEST(NormalMatrix, ScaleInvertsAndZeroDeterminantStaysUndivided) {
    // The determinant is 2 * 4 * 0.5 = 4, so the first entry is the cofactor 4 * 0.5 = 2 divided
    // by 4, or 0.5. The translation 5, 6, 7 must not show up in the rows.
    const float scale[12] = {2, 0, 0, 5, 0, 4, 0, 6, 0, 0, 0.5f, 7};
    GpuFloat4 r[3];
    normalMatrixRows(scale, r);
    EXPECT_FLOAT_EQ(r[0].x, 0.5f);
    EXPECT_FLOAT_EQ(r[1].y, 0.25f);
    EXPECT_FLOAT_EQ(r[2].z, 2.0f);
    EXPECT_FLOAT_EQ(r[0].w, 0.0f);

    const float flat[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};  // det 0
    normalMatrixRows(flat, r);
    EXPECT_FLOAT_EQ(r[2].z, 1.0f);  // cofactor of the zero entry
    EXPECT_FLOAT_EQ(r[0].x, 0.0f);
}

TEST(NormalMatrix, RotationIsItsOwnNormalMatrix) {
    const float rot[12] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    GpuFloat4 r[3];
    normalMatrixRows(rot, r);
    EXPECT_FLOAT_EQ(r[0].y, -1);
    EXPECT_FLOAT_EQ(r[1].x, 1);
    EXPECT_FLOAT_EQ(r[2].z, 1);
}

TEST(MaterialFeatures, FromWeightsAndTextures) {
    float w[60] = {};
    // Weight 29 is the opacity; left at 0 it would make the material a cut-out.
    w[29] = 1;  // opaque
    EXPECT_EQ(materialFeatureBits(w, {}), 0u);
    EXPECT_FALSE(materialCutout(w, {}));
    EXPECT_EQ(materialFeatureBits(w, {1}), kFeatureTextures);
    EXPECT_EQ(materialFeatureBits(w, {6}), kFeatureTextures | kFeatureSpecular);
    EXPECT_EQ(materialFeatureBits(w, {14, 19}), kFeatureTextures | kFeatureTransmission | kFeatureCoat);
    // A texture on the opacity makes a cut-out even at weight 1.
    EXPECT_TRUE(materialCutout(w, {29}));
    w[4] = 0.5f;
    EXPECT_EQ(materialFeatureBits(w, {}), kFeatureSpecular);
    w[29] = 0.5f;
    EXPECT_TRUE(materialCutout(w, {}));
}

TEST(Pipelines, FeatureNames) {
    EXPECT_EQ(featureNames(0), "diffuse only");
    EXPECT_EQ(featureNames(15), "textures specular transmission coat");
    EXPECT_EQ(featureNames(6), "specular transmission");
}

TEST(Pipelines, SbtLayout) {
    // The 32-byte stride is rounded up to 64 for a region, and four regions make 256 bytes.
    const SbtLayout l = sbtLayout(32, 32, 64);
    EXPECT_EQ(l.stride, 32u);
    EXPECT_EQ(l.region, 64u);
    EXPECT_EQ(l.bufferBytes, 256u);
}

}  // namespace
}  // namespace quorin
