/*
 * Checks the blackbody conversion in XYZ and in the RGB of spaces 0 and 1. Some tests compare with
 * fixed reference numbers, others check properties: unit luminance, non-negative channels,
 * clamping at the range ends and a usable answer for NaN. The tests share no state, so their order
 * doesn't matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/colour/builtin_spaces.h"
#include "render/colour/kelvin.h"

namespace quorin {
namespace {

TEST(Kelvin, KnownTemperatures) {
    struct Case {
        float kelvin;
        int space;
        float r, g, b;
    };
    const Case cases[] = {
        {6500, 0, 1.042f, 0.984f, 1.035f},
        {6500, 1, 1.022f, 0.989f, 1.029f},
        {2700, 0, 1.914f, 0.810f, 0.191f},
        {1000, 0, 4.291f, 0.123f, 0.0f},
    };
    for (const Case& c : cases) {
        float rgb[3];
        kelvinToRgb(c.kelvin, c.space, rgb);
        EXPECT_NEAR(rgb[0], c.r, 1.5e-3f) << c.kelvin << " K in " << c.space;
        EXPECT_NEAR(rgb[1], c.g, 1.5e-3f) << c.kelvin << " K in " << c.space;
        EXPECT_NEAR(rgb[2], c.b, 1.5e-3f) << c.kelvin << " K in " << c.space;
    }
    float rgb[3];
    kelvinToRgb(1000, 0, rgb);
    EXPECT_EQ(rgb[2], 0.0f);  // negative blue is clamped
}

TEST(Kelvin, BlackbodyXyz) {
    const auto xyz = blackbodyXyz(6500);
    EXPECT_NEAR(xyz[0], 0.968, 1e-3);
    // Y is exactly 1 by normalisation, so no tolerance is allowed here.
    EXPECT_EQ(xyz[1], 1.0);
    EXPECT_NEAR(xyz[2], 1.121, 1e-3);
    float f[3];
    kelvinToXyz(6500, f);
    // The float function must give the same result narrowed to float, hence exact equality after
    // the cast.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(f[i], static_cast<float>(xyz[i]));
}

TEST(Kelvin, ClampedToTheSupportedRange) {
    float low[3], bound[3];
    for (int space : {0, 1}) {
        // 500 K lies below the lower bound of 1000 K and 90000 K above the upper bound of 40000 K,
        // so each must match its bound exactly.
        kelvinToRgb(500, space, low);
        kelvinToRgb(1000, space, bound);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(low[i], bound[i]);
        kelvinToRgb(90000, space, low);
        kelvinToRgb(40000, space, bound);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(low[i], bound[i]);
    }
}

TEST(Kelvin, LuminanceIsOne) {
    for (int space : {0, 1}) {
        float w[3];
        luminanceWeights(space, w);
        for (float k : {1000.f, 1850.f, 2700.f, 4000.f, 6500.f, 10000.f, 40000.f}) {
            float rgb[3];
            kelvinToRgb(k, space, rgb);
            // The weighted sum is the luminance. It must stay 1 even at 1000 K, where space 0 has
            // its blue clamped to zero.
            EXPECT_NEAR(w[0] * rgb[0] + w[1] * rgb[1] + w[2] * rgb[2], 1.0f, 1e-5f) << k << " K in " << space;
            for (float c : rgb) EXPECT_GE(c, 0.0f);
        }
    }
}

TEST(Kelvin, NotANumberGivesNeutralWhite) {
    for (int space : {0, 1}) {
        float rgb[3];
        kelvinToRgb(std::numeric_limits<float>::quiet_NaN(), space, rgb);
        // NaN compares false with both range ends, so it needs a defined result of its own.
        for (float c : rgb) EXPECT_NEAR(c, 1.0f, 2e-3f);
    }
}

}  // namespace
}  // namespace quorin
