/*
 * Pins the arithmetic behind acceleration structure builds: grouping meshes into batches by
 * triangle count, encoding instance records, and rounding sizes up. Batches keep the mesh order,
 * so a first index and a count describe each one.
 */
#include <gtest/gtest.h>

#include "render/pt/accel_records.h"
#include "render/shaders/pt_records.h"

namespace quorin {
namespace {

TEST(BlasBatches, ThreeMeshesAndTheLightQuadInTwoSubmissions) {
    // 1,500,000 + 800,000 exceeds the limit of 2,000,000, so the second mesh opens a batch that
    // also takes the 100 and the 2.
    const auto b = planBlasBatches({1'500'000, 800'000, 100, 2});
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].first, 0u);
    EXPECT_EQ(b[0].count, 1u);
    EXPECT_EQ(b[1].first, 1u);
    EXPECT_EQ(b[1].count, 3u);
    EXPECT_EQ(b[1].triangles, 800'102u);
}

TEST(BlasBatches, OversizedMeshIsBuiltAlone) {
    const auto b = planBlasBatches({3'000'000, 2});
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].count, 1u);
    EXPECT_EQ(b[1].first, 1u);
}

TEST(BlasBatches, ExactLimitFitsOneBatch) {
    // The sum is exactly 2,000,000 here; one triangle more opens a second batch.
    EXPECT_EQ(planBlasBatches({1'000'000, 999'998, 2}).size(), 1u);
    EXPECT_EQ(planBlasBatches({1'000'000, 999'999, 2}).size(), 2u);
    EXPECT_TRUE(planBlasBatches({}).empty());
}

TEST(TlasRecords, MasksAndFlags) {
    EXPECT_EQ(instanceMask(0), 0u);
    // The low three bits move up by two: 7 << 2 = 28.
    EXPECT_EQ(instanceMask(7), 28u);
    EXPECT_EQ(instanceMask(1), 4u);
    EXPECT_EQ(instanceMask(2), 8u);
    EXPECT_EQ(instanceMask(4), 16u);
    EXPECT_EQ(instanceMask(0xF8), 0u);  // other bits mean nothing
    EXPECT_EQ(tlasRecordFlags(false), 1u);
    EXPECT_EQ(tlasRecordFlags(true), 9u);
}

TEST(TlasRecords, LightQuadIndicesFollowTheInstances) {
    // Bit 23, the top bit of Vulkan's 24-bit custom index, is set for light quads, with the
    // light's index below it.
    EXPECT_EQ(lightQuadCustomIndex(0), 0x800000u);
    EXPECT_EQ(lightQuadCustomIndex(1), 0x800001u);
    const float t[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const auto r = tlasInstance(t, lightQuadCustomIndex(1), 42, tlasRecordFlags(true), 0xABCD00);
    EXPECT_EQ(r.instanceCustomIndex, 0x800001u);
    EXPECT_EQ(r.mask, 42u);
    EXPECT_EQ(r.flags, 9u);
    EXPECT_EQ(r.instanceShaderBindingTableRecordOffset, 0u);
    EXPECT_EQ(r.accelerationStructureReference, 0xABCD00u);
    EXPECT_EQ(r.transform.matrix[1][3], 8.0f);
}

TEST(Align, RoundsUp) {
    EXPECT_EQ(roundUpToMultiple(0, 256), 0u);
    EXPECT_EQ(roundUpToMultiple(1, 256), 256u);
    EXPECT_EQ(roundUpToMultiple(256, 256), 256u);
    EXPECT_EQ(roundUpToMultiple(300, 128), 384u);
}

}  // namespace
}  // namespace quorin
