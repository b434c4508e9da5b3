/*
 * Checks the packed camera basis against values worked out by hand and confirms that the remaining
 * arguments reach their own fields.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "render/rt/rt_push.h"

namespace quorin {
namespace {

TEST(RtScenePush, LookAtCameraGivesAnOrthonormalFrame) {
    const RtCamera camera{{0.0f, 1.6f, 5.5f}, {0.0f, 0.75f, 0.0f}, 40.0f};
    const RtScenePush p = makeRtScenePush(camera, 512, 512, 1, 16, 1000, 32, 0.25f, -0.25f);
    EXPECT_NEAR(p.camPos.w, 0.36397f, 1e-5f);  // tan(20 degrees)
    EXPECT_FLOAT_EQ(p.camRight.w, 1.0f);
    EXPECT_FLOAT_EQ(p.camPos.y, 1.6f);

    // Looking down -Z and slightly down: right is +X, up leans forward toward -Z.
    EXPECT_NEAR(p.camRight.x, 1.0f, 1e-6f);
    // The target lies 0.85 below and 5.5 in front of the eye, so the view direction is (0, -0.85,
    // -5.5) over its length, 5.565.
    EXPECT_NEAR(p.camFwd.z, -5.5f / std::sqrt(5.5f * 5.5f + 0.85f * 0.85f), 1e-6f);
    // With right at +X, up is about (0, 0.988, -0.153), the view direction turned by 90 degrees.
    EXPECT_GT(p.camUp.y, 0.98f);
    EXPECT_LT(p.camUp.z, 0.0f);
    auto dot = [](const GpuFloat4& a, const GpuFloat4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    EXPECT_NEAR(dot(p.camUp, p.camUp), 1.0f, 1e-6f);
    EXPECT_NEAR(dot(p.camUp, p.camFwd), 0.0f, 1e-6f);
    EXPECT_NEAR(dot(p.camRight, p.camFwd), 0.0f, 1e-6f);
    EXPECT_EQ(p.camUp.w, 0.0f);
    EXPECT_EQ(p.camFwd.w, 0.0f);

    EXPECT_EQ(p.width, 512u);
    EXPECT_EQ(p.height, 512u);
    EXPECT_EQ(p.mode, 1u);
    EXPECT_EQ(p.spp, 16u);
    EXPECT_EQ(p.seed, 1000u);
    EXPECT_EQ(p.prevCount, 32u);
    EXPECT_EQ(p.jitterX, 0.25f);
    EXPECT_EQ(p.jitterY, -0.25f);
}

// A non-square size is needed, as 512x512 would hide swapped sides.
TEST(RtScenePush, AspectIsWidthOverHeight) {
    const RtCamera camera{{0.0f, 1.6f, 5.5f}, {0.0f, 0.75f, 0.0f}, 40.0f};
    EXPECT_FLOAT_EQ(makeRtScenePush(camera, 1920, 1080, 0, 1, 0, 0, 0, 0).camRight.w, 1920.0f / 1080.0f);
}

}  // namespace
}  // namespace quorin
