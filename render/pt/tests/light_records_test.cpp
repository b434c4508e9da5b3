/*
 * Checks the path from a light's transform and size to its GPU record, and from its intensity to
 * emitted radiance. makeLightShape gives the area and number of sides that lightRadianceScale
 * divides by, and emittedRadiance then applies colour and tint or refuses the result. Power
 * weights and the limit on the light count are tested on their own.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "common/error.h"
#include "common/scene/scene.h"
#include "render/pt/light_records.h"

namespace quorin {
namespace {

const float kIdentity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

// The flags travel as raw bits in the w of a float4, so they must be compared as an integer and
// not as a float value.
uint32_t flagBits(const LightShape& s) { return std::bit_cast<uint32_t>(s.record.nrmFlags.w); }

TEST(LightRecords, TwoByTwoDisk) {
    const LightShape s = makeLightShape(kIdentity, 2, 2, 1, 2, 7);
    // The disk fills pi / 4 of its 2 x 2 parallelogram, so the area is 0.7853982 x 4 = pi.
    EXPECT_FLOAT_EQ(s.record.p0Area.w, 0.7853982f * 4);
    EXPECT_NEAR(s.record.p0Area.w, M_PI, 1e-6);
    EXPECT_FLOAT_EQ(s.record.nrmFlags.x, 0);
    EXPECT_FLOAT_EQ(s.record.nrmFlags.y, 0);
    // eu x ev points along +z, and the light faces the opposite way.
    EXPECT_FLOAT_EQ(s.record.nrmFlags.z, -1);
    EXPECT_EQ(flagBits(s), kLightGpuDisk);  // a disk never gets the right-angle bit
    EXPECT_EQ(s.mask, 42u);
    EXPECT_TRUE(s.disk);
    EXPECT_EQ(s.record.extra.x, 7u);
    // p0 = (-1, -1, 0), eu = (2, 0, 0), ev = (0, 2, 0)
    EXPECT_FLOAT_EQ(s.record.p0Area.x, -1);
    EXPECT_FLOAT_EQ(s.record.p0Area.y, -1);
    EXPECT_FLOAT_EQ(s.record.eu.x, 2);
    EXPECT_FLOAT_EQ(s.record.ev.y, 2);

    // Passing 1 instead of 2 as the fifth argument sets the two-sided bit, makes sides 2 and takes
    // 32 out of the mask (42 to 10).
    const LightShape twoSidedHidden = makeLightShape(kIdentity, 2, 2, 1, 1, 0);
    EXPECT_EQ(flagBits(twoSidedHidden), kLightGpuDisk | kLightGpuTwoSided);
    EXPECT_EQ(twoSidedHidden.mask, 10u);
    EXPECT_EQ(twoSidedHidden.sides, 2);
}

TEST(LightRecords, RectangleUnderATransform) {
    // Turned 90 degrees about x, moved to (1, 2, 3): local y becomes world z.
    const float t[12] = {1, 0, 0, 1, 0, 0, -1, 2, 0, 1, 0, 3};
    const LightShape s = makeLightShape(t, 4, 2, 0, 2, 0);
    EXPECT_FLOAT_EQ(s.record.p0Area.w, 8);
    EXPECT_EQ(flagBits(s), kLightGpuRightAngled);
    // eu = (4, 0, 0), ev = (0, 0, 2); c = eu x ev = (0, -8, 0); normal = (0, 1, 0)
    EXPECT_FLOAT_EQ(s.record.nrmFlags.y, 1);
    // p0 is the centre minus half of each edge: (1, 2, 3) - (2, 0, 0) - (0, 0, 1) = (-1, 2, 2).
    EXPECT_FLOAT_EQ(s.record.p0Area.x, -1);
    EXPECT_FLOAT_EQ(s.record.p0Area.y, 2);
    EXPECT_FLOAT_EQ(s.record.p0Area.z, 2);
    // The quad transform maps the unit square's corner (1, 1, 0) to p0 + eu + ev.
    EXPECT_FLOAT_EQ(s.quad[0] + s.quad[1] + s.quad[3], 3);
    EXPECT_FLOAT_EQ(s.quad[8] + s.quad[9] + s.quad[11], 4);
    EXPECT_FLOAT_EQ(s.euLength, 4);
    EXPECT_FLOAT_EQ(s.evLength, 2);
}

TEST(LightRecords, ShearedRectangleIsNotRightAngled) {
    // The edges are (1, 0, 0) and (0.5, 1, 0); their dot product of 0.5 rules out a right angle.
    const float t[12] = {1, 0.5f, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(flagBits(makeLightShape(t, 1, 1, 0, 0, 0)), 0u);
}

TEST(LightRecords, UnitsGiveRadianceScale) {
    const double npu = 2.0;
    struct Case {
        uint32_t units;
        double intensity, area;
        int sides;
        double expected;
    } cases[] = {
        {kLightUnitsImage, 5, 1, 1, 5},
        {kLightUnitsNits, 5, 1, 1, 2.5},
        {kLightUnitsWatts, M_PI / 683, 1, 1, 1 / npu},
        {kLightUnitsLumens, M_PI, 1, 1, 1 / npu},
        {kLightUnitsLumens, M_PI, 1, 2, 0.5 / npu},
        {kLightUnitsCandela, 8, 4, 1, 1},
        {9, 3, 1, 1, 3},
    };
    // With npu = 2, nits give 5 / 2 and candela 8 / 4 / 2 = 1. Lumens are divided by pi x area x
    // sides x npu, so a second side halves the result; watts first become lumens at 683 per watt.
    // Image units and the unknown unit 9 pass through unchanged.
    for (const Case& c : cases) {
        EXPECT_NEAR(lightRadianceScale(c.units, c.intensity, c.area, c.sides, npu), c.expected, 1e-9)
            << "units " << c.units;
    }
}

// A light scaled to nothing: its record holds no NaN, and it emits nothing instead of the
// infinite radiance its intensity over no area would give.
TEST(LightRecords, ALightScaledToNothingEmitsNothingAndHoldsNoNaN) {
    const float colour[3] = {1, 0.5f, 0.25f};
    const float white[3] = {1, 1, 1};
    struct Case {
        const char* what;
        float transform[12];
        uint32_t type;
    };
    // The flattened case has two equal edges, so their cross product is zero although neither edge
    // is. At 1e-20 the area is about 1e-40, which is not zero but lies below the smallest normal
    // float, so comparing with 0 would not catch it.
    const Case cases[] = {
        {"scaled 0", {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3}, 0},
        {"a disk scaled 0", {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3}, 1},
        {"flattened to a line", {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 0},
        {"scaled 1e-20", {1e-20f, 0, 0, 0, 0, 1e-20f, 0, 0, 0, 0, 1, 0}, 0},
    };
    for (const Case& c : cases) {
        const LightShape s = makeLightShape(c.transform, 1, 1, c.type, 2, 0);
        EXPECT_LT(s.area, 1e-38) << c.what;
        for (float v : {s.record.nrmFlags.x, s.record.nrmFlags.y, s.record.nrmFlags.z, s.record.p0Area.w})
            EXPECT_TRUE(std::isfinite(v)) << c.what;
        for (float v : s.quad) EXPECT_TRUE(std::isfinite(v)) << c.what;
        const double scale = lightRadianceScale(kLightUnitsLumens, 1000, s.area, s.sides, 1);
        // Starting at -1 shows that a refusal writes zeros and does not merely leave the output
        // alone.
        float radiance[3] = {-1, -1, -1};
        EXPECT_FALSE(emittedRadiance(s.area, scale, colour, white, radiance)) << c.what;
        EXPECT_EQ(radiance[0] + radiance[1] + radiance[2], 0.0f) << c.what;
    }
}

TEST(LightRecords, RadianceBeyondTheFloatRangeIsRefusedAndTheRestIsKept) {
    const float colour[3] = {1, 0.5f, 0.25f};
    const float tint[3] = {1, 1, 2};
    float radiance[3];
    ASSERT_TRUE(emittedRadiance(1.0, 4.0, colour, tint, radiance));
    EXPECT_EQ(radiance[0], 4.0f);
    EXPECT_EQ(radiance[1], 2.0f);
    EXPECT_EQ(radiance[2], 2.0f);
    // 1e39 is above the largest float, about 3.4e38, and would turn into infinity. The zero
    // checked next also proves that the 4 from the call before is overwritten.
    EXPECT_FALSE(emittedRadiance(1e-30, 1e39, colour, tint, radiance));  // a tiny light of huge intensity
    EXPECT_EQ(radiance[0], 0.0f);
    EXPECT_FALSE(emittedRadiance(1.0, NAN, colour, tint, radiance));
    EXPECT_EQ(radiance[2], 0.0f);
}

TEST(LightRecords, BlackLightKeepsATinyWeight) {
    // The floor also replaces NaN, so the weights of a scene with nothing but black lights still
    // have a positive sum to normalise by.
    EXPECT_EQ(lightPowerWeight(0.0, 1, 1), 1e-12);
    EXPECT_EQ(lightPowerWeight(NAN, 1, 1), 1e-12);
    EXPECT_NEAR(lightPowerWeight(1.0, 2, 2), 4 * M_PI, 1e-12);
}

TEST(LightRecords, TooManyLightsAreRefused) {
    // The largest accepted count is 2^23 - 1 = 8,388,607; one more must throw.
    EXPECT_NO_THROW(checkLightCount((1u << 23) - 1));
    try {
        checkLightCount(1u << 23);
        FAIL();
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("too many lights for the 23-bit light index"), std::string::npos);
    }
}

}  // namespace
}  // namespace quorin
