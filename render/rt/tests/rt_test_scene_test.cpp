/*
 * Checks the fixed scene that buildRtTestScene returns, with each test building its own copy. The
 * first test pins counts, index order and material numbers, the second the box's position and edge
 * lengths, and the third the floor's winding. The vertex order is floor 0 to 3, single triangle 4
 * to 6, box 7 to 14.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "render/rt/rt_test_scene.h"

namespace quorin {
namespace {

TEST(RtTestScene, HasFifteenTrianglesInThreeColours) {
    const RtTestScene scene = buildRtTestScene();
    EXPECT_EQ(scene.vertexCount(), 15u);
    EXPECT_EQ(scene.triangleCount(), 15u);
    EXPECT_EQ(scene.indices.size(), 45u);
    EXPECT_EQ(scene.materials.size(), 12u);
    for (uint32_t index : scene.indices) EXPECT_LT(index, 15u);
    // Vertices are stored as four floats, so v's fourth component sits at 4 * v + 3.
    for (size_t v = 0; v < scene.vertexCount(); ++v) EXPECT_EQ(scene.vertices[4 * v + 3], 1.0f);

    const std::vector<uint32_t> expectedMaterials = {0, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    EXPECT_EQ(scene.triMaterials, expectedMaterials);
    EXPECT_EQ(std::vector<uint32_t>(scene.indices.begin(), scene.indices.begin() + 9),
              (std::vector<uint32_t>{0, 2, 1, 0, 3, 2, 6, 5, 4}));
    // The first box face (0, 1, 3, 2) splits into (0, 1, 3) and (0, 3, 2).
    EXPECT_EQ(std::vector<uint32_t>(scene.indices.begin() + 9, scene.indices.begin() + 15),
              (std::vector<uint32_t>{7, 8, 10, 7, 10, 9}));
    EXPECT_FLOAT_EQ(scene.materials[4], 0.75f);
    EXPECT_FLOAT_EQ(scene.materials[10], 0.75f);
}

TEST(RtTestScene, BoxIsAUnitCubeTurnedAboutY) {
    const RtTestScene scene = buildRtTestScene();
    auto corner = [&scene](int k, int axis) { return scene.vertices[4 * (7 + k) + axis]; };
    // Corner 0: a = b = -0.5 at the floor.
    const float c = std::cos(0.5236f), s = std::sin(0.5236f);
    // With a = b = -0.5, x is a * c - b * s + 1.1, about 0.917, and z is a * s + b * c - 0.1,
    // about -0.783.
    EXPECT_FLOAT_EQ(corner(0, 0), -0.5f * c + 1.1f + 0.5f * s);
    EXPECT_FLOAT_EQ(corner(0, 1), 0.0f);
    EXPECT_FLOAT_EQ(corner(0, 2), -0.5f * s - 0.1f - 0.5f * c);
    EXPECT_FLOAT_EQ(corner(2, 1), 1.0f);
    // Every edge along one bit is one unit long.
    for (int k = 0; k < 8; ++k) {
        for (int bit : {1, 2, 4}) {
            // Skipping corners that already have the bit visits each of the 12 edges once;
            // otherwise k | bit equals k and the length would be 0.
            if (k & bit) continue;
            float d2 = 0;
            for (int axis = 0; axis < 3; ++axis) {
                const float d = corner(k | bit, axis) - corner(k, axis);
                d2 += d * d;
            }
            EXPECT_NEAR(d2, 1.0f, 1e-5f) << k << " " << bit;
        }
    }
}

TEST(RtTestScene, FloorFacesUp) {
    const RtTestScene scene = buildRtTestScene();
    // Triangles 0 and 1 are the floor; swapping two indices of either would flip the sign tested
    // below.
    for (int tri = 0; tri < 2; ++tri) {
        const float* c0 = &scene.vertices[4 * scene.indices[3 * tri]];
        const float* c1 = &scene.vertices[4 * scene.indices[3 * tri + 1]];
        const float* c2 = &scene.vertices[4 * scene.indices[3 * tri + 2]];
        const float e1[3] = {c1[0] - c0[0], c1[1] - c0[1], c1[2] - c0[2]};
        const float e2[3] = {c2[0] - c0[0], c2[1] - c0[1], c2[2] - c0[2]};
        EXPECT_GT(e1[2] * e2[0] - e1[0] * e2[2], 0.0f) << tri;  // y of cross(e1, e2)
    }
}

}  // namespace
}  // namespace quorin
