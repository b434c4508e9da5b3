/*
 * Pins down the numbers that compareImages, imageStats and resizeNearest return, using images
 * small enough to work out by hand. The comparison tests cover equal images, the error formulas,
 * clamping, broken references and unequal sizes. The statistics tests show which pixels count
 * towards the luminance figures, and the last test follows each resized pixel back to its source.
 * Images come from makeImage or solid and hold four floats a pixel, so sample c of pixel i is
 * pixels[i * 4 + c].
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/image/metrics.h"
#include "render/image/tests/image_test_util.h"

namespace quorin {
namespace {

using testing::makeImage;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Every pixel gets the same colour and an alpha of 1.
ImageF solid(uint32_t w, uint32_t h, float r, float g, float b) {
    return makeImage(w, h, [&](uint32_t, uint32_t) { return std::vector<float>{r, g, b, 1}; });
}

TEST(CompareImages, IdenticalImagesGiveZeroErrorAndPsnr999) {
    const ImageF image = makeImage(3, 2, [](uint32_t x, uint32_t y) {
        return std::vector<float>{float(x), float(y), 0.5f, 1};
    });
    // The third argument is the clamp value; 1e30 is so high that it changes nothing here.
    const ImageMetrics m = compareImages(image, image, 1e30f);
    EXPECT_EQ(m.mse, 0);
    EXPECT_EQ(m.relMse, 0);
    // Zero error would make the PSNR infinite, so 999 stands for it.
    EXPECT_EQ(m.psnr, 999);
    EXPECT_TRUE(m.comparable);
}

TEST(CompareImages, ErrorsFollowTheDefinitions) {
    // Per pixel: R differs by 1 against a reference of 0; G and B agree. Alpha is ignored.
    ImageF test = solid(2, 1, 1, 0.5f, 0.25f);
    const ImageF ref = solid(2, 1, 0, 0.5f, 0.25f);
    // Index 3 is the alpha of the first pixel. If it counted, its error of 6 would swamp the
    // results.
    test.pixels[3] = 7;
    const ImageMetrics m = compareImages(test, ref, 1e30f);
    // The squared errors 1, 0 and 0 average to 1/3. The relative error divides the 1 by 0.01, as
    // the reference is 0, giving about 33.3, and the PSNR is 10 * log10(1 / mse), about 4.77.
    EXPECT_DOUBLE_EQ(m.mse, 1.0 / 3);
    EXPECT_DOUBLE_EQ(m.relMse, (1.0 / 0.01) / 3);
    EXPECT_DOUBLE_EQ(m.psnr, 10 * std::log10(3.0));
}

TEST(CompareImages, ClampsBothImagesAndCountsABrokenTestPixelAsTheClampValue) {
    const ImageF ref = solid(1, 1, 0, 0, 0);
    // 5 clamps to 2, -1 to 0, NaN becomes the clamp value 2.
    const ImageMetrics m = compareImages(solid(1, 1, 5, -1, kNaN), ref, 2.0f);
    EXPECT_DOUBLE_EQ(m.mse, (4.0 + 0 + 4.0) / 3);
    EXPECT_TRUE(m.comparable);
    // Infinity also ends at the clamp value: 2 squared over three channels is 4/3.
    EXPECT_DOUBLE_EQ(compareImages(solid(1, 1, kInf, 0, 0), ref, 2.0f).mse, 4.0 / 3);
}

TEST(CompareImages, ANonFiniteReferenceIsNotComparable) {
    // Such a pair used to score as identical (PSNR 999).
    for (float bad : {kNaN, kInf}) {
        const ImageMetrics m = compareImages(solid(2, 2, 0.5f, 0.5f, 0.5f), solid(2, 2, 0.5f, bad, 0.5f), 1e30f);
        EXPECT_FALSE(m.comparable);
        // NaN is unequal even to itself, so EXPECT_EQ could not check this.
        EXPECT_TRUE(std::isnan(m.mse));
        EXPECT_TRUE(std::isnan(m.psnr));
    }
}

TEST(CompareImages, DifferentSizesGiveZeros) {
    // Both images have two pixels, so comparing the pixel counts alone would miss the difference.
    const ImageMetrics m = compareImages(solid(2, 1, 1, 1, 1), solid(1, 2, 0, 0, 0), 1e30f);
    EXPECT_FALSE(m.comparable);
    EXPECT_EQ(m.mse, 0);
    EXPECT_EQ(m.relMse, 0);
    EXPECT_EQ(m.psnr, 0);
}

TEST(ImageStatsTest, CountsNonFinitePixelsOnlyThere) {
    ImageF image = solid(2, 2, 1, 1, 1);
    image.pixels[4] = kNaN;       // pixel 1
    image.pixels[8 + 2] = -kInf;  // pixel 2
    const ImageStats s = imageStats(image);
    EXPECT_EQ(s.pixels, 4u);
    EXPECT_EQ(s.nonFinite, 2u);
    // Of four pixels, the two with a NaN or an infinity are left out here and in the luminance
    // figures, whose mean is therefore 1 and not 0.5.
    EXPECT_EQ(s.nonBlack, 2u);
    EXPECT_NEAR(s.meanLum, 1.0, 1e-12);
    EXPECT_NEAR(s.minLum, 1.0, 1e-12);
    EXPECT_NEAR(s.maxLum, 1.0, 1e-12);
}

TEST(ImageStatsTest, LuminanceWeightsAndAllBlack) {
    const ImageF image = makeImage(3, 1, [](uint32_t x, uint32_t) {
        std::vector<float> p{0, 0, 0, 1};
        // Pixel 0 is pure red, pixel 1 green and pixel 2 blue, so each luminance is one weight:
        // 0.2126, 0.7152 and 0.0722. They add up to 1, hence the mean of 1/3.
        p[x] = 1;
        return p;
    });
    const ImageStats s = imageStats(image);
    EXPECT_NEAR(s.minLum, 0.0722, 1e-9);
    EXPECT_NEAR(s.maxLum, 0.7152, 1e-9);
    EXPECT_NEAR(s.meanLum, 1.0 / 3, 1e-9);

    const ImageStats black = imageStats(solid(4, 4, 0, 0, 0));
    EXPECT_EQ(black.nonBlack, 0u);
    EXPECT_EQ(black.meanLum, 0);
    EXPECT_EQ(black.minLum, 0);

    const ImageStats broken = imageStats(solid(1, 1, kNaN, 0, 0));
    EXPECT_EQ(broken.meanLum, 0);
    // With no finite pixel, the minimum and maximum keep their starting values, so callers must
    // check the counts first.
    EXPECT_EQ(broken.minLum, 1e30);
    EXPECT_EQ(broken.maxLum, -1e30);
}

TEST(ResizeNearestTest, PicksTheTruncatedSourcePixel) {
    const ImageF src = makeImage(3, 2, [](uint32_t x, uint32_t y) {
        // Alpha holds 10 * y + x, which differs for every source pixel and so identifies it.
        return std::vector<float>{float(x), float(y), 0, float(10 * y + x)};
    });
    const ImageF up = resizeNearest(src, 6, 4);
    ASSERT_EQ(up.pixels.size(), 6u * 4 * 4);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 6; ++x) {
            // The division is done on integers before the cast: x from 0 to 5 picks source columns
            // 0, 0, 1, 1, 2, 2.
            EXPECT_EQ(up.pixels[(y * 6 + x) * 4 + 0], float(x * 3 / 6));
            EXPECT_EQ(up.pixels[(y * 6 + x) * 4 + 3], float(10 * (y * 2 / 4) + x * 3 / 6));
        }
    const ImageF down = resizeNearest(src, 2, 1);
    EXPECT_EQ(down.pixels[3], 0.0f);  // source (0, 0)
    EXPECT_EQ(down.pixels[7], 1.0f);  // source (3 / 2 = 1, 0)
}

}  // namespace
}  // namespace quorin
