#include <gtest/gtest.h>

#include <cstring>

#include "common/error.h"
#include "platform/image_decoder.h"
#include "render/image/image_readers.h"
#include "render/image/tests/fixtures.h"
#include "render/image/tests/image_test_util.h"

namespace quorin {
namespace {

using namespace quorin::testing;

const std::vector<uint8_t> kRgb2x2 = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};

std::vector<uint8_t> opaque(const std::vector<uint8_t>& rgb) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < rgb.size(); i += 3) out.insert(out.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
    return out;
}

LoadedImage readAs(const std::string& name, const std::vector<uint8_t>& bytes) {
    TempDir dir;
    writeBytes(dir.file(name), bytes);
    return readImage(dir.file(name), 32768);
}

TEST(PlatformDecoder, LosslessEightBitFormats) {
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"a.png", stbFile("png", 2, 2, 3, kRgb2x2)},
        {"a.bmp", stbFile("bmp", 2, 2, 3, kRgb2x2)},
        {"a.tga", stbFile("tga", 2, 2, 3, kRgb2x2)},
        {"a.TGA", stbFile("tga", 2, 2, 3, kRgb2x2)},
        {"a.tif", tiffFile(2, 2, 3, 8, false, kRgb2x2)},
    };
    for (const auto& [name, bytes] : cases) {
        const LoadedImage image = readAs(name, bytes);
        EXPECT_EQ(image.decoder, "PLATFORM") << name;
        EXPECT_FALSE(image.isFloat) << name;
        EXPECT_EQ(image.width, 2u);
        EXPECT_EQ(image.height, 2u);
        EXPECT_TRUE(image.rgba32f.empty());
        EXPECT_EQ(image.rgba8, opaque(kRgb2x2)) << name;
    }
    const std::vector<uint8_t> rgba = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(readAs("alpha.png", stbFile("png", 2, 1, 4, rgba)).rgba8, rgba);
    EXPECT_EQ(readAs("red.gif", redGifFile()).rgba8, (std::vector<uint8_t>{255, 0, 0, 255}));
}

TEST(PlatformDecoder, JpegRgbAndAdobeCmyk) {
    const std::vector<uint8_t> grey(8 * 8 * 3, 128);
    const LoadedImage image = readAs("a.jpg", stbFile("jpg", 8, 8, 3, grey));
    EXPECT_EQ(image.width, 8u);
    EXPECT_FALSE(image.isFloat);
    for (size_t i = 0; i < image.rgba8.size(); i += 4) EXPECT_NEAR(image.rgba8[i], 128, 2);

    // Inverted CMYK (255, 0, 0, 255) is pure red.
    std::vector<uint8_t> cmyk;
    for (int i = 0; i < 16 * 16; ++i) cmyk.insert(cmyk.end(), {255, 0, 0, 255});
    const LoadedImage red = readAs("cmyk.jpg", cmykJpegFile(16, 16, cmyk));
    ASSERT_EQ(red.rgba8.size(), 16u * 16 * 4);
    EXPECT_NEAR(red.rgba8[0], 255, 3);
    EXPECT_NEAR(red.rgba8[1], 0, 3);
    EXPECT_NEAR(red.rgba8[2], 0, 3);
    EXPECT_EQ(red.rgba8[3], 255);

    std::vector<uint8_t> cut = stbFile("jpg", 8, 8, 3, grey);
    cut.resize(cut.size() / 2);
    EXPECT_THROW(readAs("cut.jpg", std::vector<uint8_t>(cut.begin(), cut.begin() + 30)), Error);
}

TEST(PlatformDecoder, SixteenBitAndFloatSourcesComeBackAsFloats) {
    const LoadedImage png = readAs("deep.png", png16File(2, 1, {0, 65535, 32768, 1, 2, 3}));
    EXPECT_TRUE(png.isFloat);
    EXPECT_TRUE(png.rgba8.empty());
    ASSERT_EQ(png.rgba32f.size(), 8u);
    EXPECT_FLOAT_EQ(png.rgba32f[1], 1.0f);
    EXPECT_FLOAT_EQ(png.rgba32f[2], 32768.0f / 65535.0f);
    EXPECT_FLOAT_EQ(png.rgba32f[6], 3.0f / 65535.0f);
    EXPECT_FLOAT_EQ(png.rgba32f[7], 1.0f);

    std::vector<uint8_t> samples16(2 * 1 * 4 * 2);
    const uint16_t values16[] = {0, 65535, 100, 65535, 200, 300, 400, 0};
    std::memcpy(samples16.data(), values16, sizeof values16);
    const LoadedImage tiff16 = readAs("deep.tiff", tiffFile(2, 1, 4, 16, false, samples16));
    EXPECT_TRUE(tiff16.isFloat);
    ASSERT_EQ(tiff16.rgba32f.size(), 8u);
    EXPECT_FLOAT_EQ(tiff16.rgba32f[1], 1.0f);
    EXPECT_FLOAT_EQ(tiff16.rgba32f[2], 100.0f / 65535.0f);
    EXPECT_FLOAT_EQ(tiff16.rgba32f[7], 0.0f);

    std::vector<uint8_t> samples32(2 * 4);
    const float floats[] = {0.5f, -3.0f};
    std::memcpy(samples32.data(), floats, sizeof floats);
    const LoadedImage tiffFloat = readAs("grey.tif", tiffFile(2, 1, 1, 32, true, samples32));
    EXPECT_TRUE(tiffFloat.isFloat);
    EXPECT_EQ(tiffFloat.rgba32f, (std::vector<float>{0.5f, 0.5f, 0.5f, 1, -3, -3, -3, 1}));
}

TEST(PlatformDecoder, TgaNeedsItsExtensionAndSizesAreCheckedFirst) {
    const std::vector<uint8_t> tga = stbFile("tga", 2, 2, 3, kRgb2x2);
    EXPECT_THROW(decodePlatformImage("a.tga.bak", tga.data(), tga.size(), 32768), Error);
    EXPECT_NO_THROW(decodePlatformImage("dir/a.tga", tga.data(), tga.size(), 32768));
    // Content that another of stb's decoders would claim is not taken for TGA.
    for (const char* start : {"P6\n2 2\n65535\n", "P5 1 1 255\n", "#?RADIANCE\n", "8BPS", "\xff\xd8\xfe",
                              "\xff\xff\xd8\xff"}) {
        std::vector<uint8_t> bytes = bytesOf(start);
        bytes.resize(64, 0);
        EXPECT_THROW(decodePlatformImage("x.tga", bytes.data(), bytes.size(), 32768), Error) << start;
    }
    const std::vector<uint8_t> tiff = tiffFile(2, 2, 3, 8, false, kRgb2x2);
    try {
        decodePlatformImage("t.tif", tiff.data(), tiff.size(), 1);
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "t.tif: image size 2x2 outside 1..1");
    }
}

TEST(PlatformDecoder, APngChunkLongerThanTheFileIsRefusedBeforeDecoding) {
    // stb_image would reserve the declared 1.4 GB before noticing that the data is missing.
    std::vector<uint8_t> png = stbFile("png", 2, 2, 3, kRgb2x2);
    ASSERT_EQ(std::string(png.begin() + 37, png.begin() + 41), "IDAT");
    png[33] = 0x53, png[34] = 0x80, png[35] = 0xf6, png[36] = 0x34;
    try {
        decodePlatformImage("big.png", png.data(), png.size(), 32768);
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "big.png: PLATFORM file check failed (PNG chunk 'IDAT' at offset 33 declares 1400960564 "
                               "bytes, more than the file holds)");
    }
}

}  // namespace
}  // namespace quorin
