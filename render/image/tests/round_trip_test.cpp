/*
 * Writes images with the project's own writers and reads them back with its readers, so the two
 * sides must agree on row order, channel order and byte order. PFM and EXR must return the colour
 * floats bit for bit, while PNG returns 8-bit sRGB codes. Stored alpha is lost on the way and
 * comes back as 1.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "render/image/image_readers.h"
#include "render/image/image_writers.h"
#include "render/image/tests/image_test_util.h"

namespace quorin {
namespace {

using namespace quorin::testing;

// Width and height differ, so swapped sides would show. The values include negatives and go up to
// 2000, and alpha is 0.25, so a reader that kept it would fail.
ImageF sample() {
    return makeImage(5, 3, [](uint32_t x, uint32_t y) {
        return std::vector<float>{float(x) * 0.37f - 0.5f, float(y) * 1e3f, 1.0f / float(x + y + 1), 0.25f};
    });
}

TEST(RoundTrip, PfmKeepsRgbExactlyAndSetsAlphaToOne) {
    TempDir dir;
    const ImageF image = sample();
    ASSERT_TRUE(writePfm(dir.file("r.pfm"), image));
    const ImageF back = readPfm(dir.file("r.pfm"));
    ASSERT_EQ(back.width, image.width);
    ASSERT_EQ(back.height, image.height);
    for (size_t i = 0; i < image.pixels.size(); ++i)
        EXPECT_EQ(back.pixels[i], i % 4 == 3 ? 1.0f : image.pixels[i]) << i;
}

TEST(RoundTrip, ExrKeepsRgbExactly) {
    TempDir dir;
    const ImageF image = sample();
    // Red, green, blue and white as x, y pairs. The tag must not change the pixels.
    const Chromaticities rec709{0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.3290f};
    ASSERT_TRUE(writeExr(dir.file("r.exr"), image, &rec709, "lin_rec709"));
    const LoadedImage back = readImage(dir.file("r.exr"), 32768);
    ASSERT_EQ(back.width, image.width);
    ASSERT_EQ(back.height, image.height);
    for (size_t i = 0; i < image.pixels.size(); ++i)
        EXPECT_EQ(back.rgba32f[i], i % 4 == 3 ? 1.0f : image.pixels[i]) << i;
}

TEST(RoundTrip, PngGivesTheSrgbCodes) {
    TempDir dir;
    const ImageF image = makeImage(4, 2, [](uint32_t x, uint32_t y) {
        return std::vector<float>{float(x) / 3, float(y), 0.18f, 1};
    });
    ASSERT_TRUE(writePng(dir.file("r.png"), image, 1.0f));
    const LoadedImage back = readImage(dir.file("r.png"), 32768);
    ASSERT_FALSE(back.isFloat);
    ASSERT_EQ(back.rgba8.size(), 32u);
    for (size_t i = 0; i < 8; ++i) {
        // The expected code comes from linearToSrgb8 itself, so this checks the path through the
        // file and not the curve.
        for (int c = 0; c < 3; ++c) EXPECT_EQ(back.rgba8[i * 4 + c], linearToSrgb8(image.pixels[i * 4 + c]));
        EXPECT_EQ(back.rgba8[i * 4 + 3], 255);
    }
}

}  // namespace
}  // namespace quorin
