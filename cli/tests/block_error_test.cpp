/*
 * Checks computeBlockError on small synthetic images whose key, block errors, mean and percentiles
 * can be worked out by hand. Images start as one solid grey and single pixels are then changed.
 * The image under test is the first argument and the reference the second; the order matters
 * because the key and the error scale come from the reference.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cli/block_error.h"

namespace quorin {
namespace {

ImageF image(uint32_t w, uint32_t h, float value) {
    ImageF im;
    im.width = w;
    im.height = h;
    for (uint32_t i = 0; i < w * h; ++i) im.pixels.insert(im.pixels.end(), {value, value, value, 1});
    return im;
}

// Pixels are stored row by row with four floats each; alpha keeps its value. The cast makes the
// index arithmetic run in size_t.
void setPixel(ImageF& im, uint32_t x, uint32_t y, float r, float g, float b) {
    float* p = &im.pixels[(size_t(y) * im.width + x) * 4];
    p[0] = r, p[1] = g, p[2] = b;
}

// With no usable luminance in the reference there is nothing to average, so the key falls back to
// 1 and the block list stays empty.
TEST(BlockErrorTest, ABlackReferenceGivesKeyOneAndNoBlocks) {
    const BlockError e = computeBlockError(image(20, 20, 0.5f), image(20, 20, 0));
    EXPECT_EQ(e.key, 1.0);
    EXPECT_TRUE(e.blocks.empty());
}

TEST(BlockErrorTest, EdgeBlocksAreSmallerAndCountLikeOthers) {
    // 20 x 20 gives four blocks: 16 x 16, 4 x 16, 16 x 4 and 4 x 4; each pixel is off by 0.5.
    const BlockError e = computeBlockError(image(20, 20, 1.5f), image(20, 20, 1.0f));
    EXPECT_NEAR(e.key, 1.0, 1e-12);
    ASSERT_EQ(e.blocks.size(), 4u);
    for (double v : e.blocks) EXPECT_NEAR(v, 0.5, 1e-12);
    EXPECT_NEAR(e.mean, 0.5, 1e-12);
}

TEST(BlockErrorTest, KeyIsTheLogAverageLuminanceOfTheReference) {
    ImageF ref = image(2, 1, 1.0f);
    setPixel(ref, 1, 0, 0.25f, 0.25f, 0.25f);
    const BlockError e = computeBlockError(image(2, 1, 1.0f), ref);
    // The logarithmic average of 1 and 0.25 is sqrt(1 x 0.25) = 0.5; a plain average would give
    // 0.625.
    EXPECT_NEAR(e.key, 0.5, 1e-7);
    // Pixel 1: |1 - 0.25| / sqrt(0.25 x 0.5); pixel 0 has no error.
    ASSERT_EQ(e.blocks.size(), 1u);
    EXPECT_NEAR(e.blocks[0], (0.75 / std::sqrt(0.125)) / 2, 1e-6);
}

TEST(BlockErrorTest, BrokenTestPixelsAndDarkReferencePixelsAreLeftOut) {
    ImageF test = image(32, 16, 2.0f);
    ImageF ref = image(32, 16, 1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 16; x < 32; ++x) setPixel(test, x, y, nan, 0, 0);  // the whole second block
    setPixel(test, 0, 0, 100, 100, 100);
    setPixel(ref, 0, 0, 0, 0, 0);  // dark reference pixel: not counted despite its large error
    const BlockError e = computeBlockError(test, ref);
    ASSERT_EQ(e.blocks.size(), 1u);
    // Each pixel left in block 0 has error |2 - 1| / sqrt(1 x key). The dark pixel must leave the
    // divisor as well: dividing by 256 instead of 255 would lower the result beyond the tolerance.
    EXPECT_NEAR(e.blocks[0], 1.0 / std::sqrt(e.key), 1e-6);
}

TEST(BlockErrorTest, PercentilesTakeTheRoundedIndex) {
    // Three blocks side by side with errors 0.3, 0.1 and 0.2.
    ImageF test = image(48, 16, 1.0f);
    const ImageF ref = image(48, 16, 1.0f);
    // Deliberately out of order, so the percentiles are right only if the errors are sorted first.
    const float offsets[3] = {0.3f, 0.1f, 0.2f};
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 48; ++x) {
            const float v = 1.0f + offsets[x / 16];
            setPixel(test, x, y, v, v, v);
        }
    const BlockError e = computeBlockError(test, ref);
    ASSERT_EQ(e.blocks.size(), 3u);
    EXPECT_NEAR(e.p50, 0.2, 1e-6);  // index floor(0.5 x 2 + 0.5) = 1
    EXPECT_NEAR(e.p90, 0.3, 1e-6);  // index 2
    EXPECT_NEAR(e.p99, 0.3, 1e-6);
    EXPECT_NEAR(e.mean, 0.2, 1e-6);
}

}  // namespace
}  // namespace quorin
