/*
 * Runs fixture files through the platform decoder and checks the pixels it returns, or the exact
 * message with which it refuses them. readAs takes the full path, from a file on disk through
 * readImage, while the refusal tests mostly hand bytes straight to decodePlatformImage. Many cases
 * take a valid fixture and patch or cut it at known offsets, so they depend on the byte layout
 * that the fixture writers produce. Successful reads fill either rgba8 or rgba32f, and the tests
 * check that the source's depth decides which.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "common/error.h"
#include "render/image/image_decoder.h"
#include "render/image/image_readers.h"
#include "render/image/tests/fixtures.h"
#include "render/image/tests/image_test_util.h"

namespace quorin {
namespace {

using namespace quorin::testing;

// Red, green, blue and a dark pixel, as two rows of two; all four differ, so flipped rows or
// swapped channels would show.
const std::vector<uint8_t> kRgb2x2 = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};

// The pixels expected from a source without alpha: each RGB triple gains 255. The length must be a
// multiple of 3.
std::vector<uint8_t> opaque(const std::vector<uint8_t>& rgb) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < rgb.size(); i += 3) out.insert(out.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
    return out;
}

// The name matters, since its extension can decide the format. The folder is deleted on return,
// when the pixels are already in memory.
LoadedImage readAs(const std::string& name, const std::vector<uint8_t>& bytes) {
    TempDir dir;
    writeBytes(dir.file(name), bytes);
    return readImage(dir.file(name), 32768);
}

TEST(PlatformDecoder, LosslessEightBitFormats) {
    // The TGA appears twice because its extension has to be recognised in capitals too.
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"a.png", stbFile("png", 2, 2, 3, kRgb2x2)},     {"a.bmp", stbFile("bmp", 2, 2, 3, kRgb2x2)},
        {"a.tga", stbFile("tga", 2, 2, 3, kRgb2x2)},     {"a.TGA", stbFile("tga", 2, 2, 3, kRgb2x2)},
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
    // The alphas 4 and 8 are so low that multiplying the colours by them would turn these values
    // into 0.
    const std::vector<uint8_t> rgba = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(readAs("alpha.png", stbFile("png", 2, 1, 4, rgba)).rgba8, rgba);
    EXPECT_EQ(readAs("red.gif", redGifFile()).rgba8, (std::vector<uint8_t>{255, 0, 0, 255}));
}

TEST(PlatformDecoder, JpegRgbAndAdobeCmyk) {
    const std::vector<uint8_t> grey(8 * 8 * 3, 128);
    const LoadedImage image = readAs("a.jpg", stbFile("jpg", 8, 8, 3, grey));
    EXPECT_EQ(image.width, 8u);
    EXPECT_FALSE(image.isFloat);
    // JPEG is lossy, so even flat grey gets a tolerance.
    for (size_t i = 0; i < image.rgba8.size(); i += 4) EXPECT_NEAR(image.rgba8[i], 128, 2);

    // Inverted CMYK (255, 0, 0, 255) is pure red.
    std::vector<uint8_t> cmyk;
    // In inverted samples 255 means no ink: no cyan and no black, with full magenta and yellow,
    // leave red.
    for (int i = 0; i < 16 * 16; ++i) cmyk.insert(cmyk.end(), {255, 0, 0, 255});
    const LoadedImage red = readAs("cmyk.jpg", cmykJpegFile(16, 16, cmyk));
    ASSERT_EQ(red.rgba8.size(), 16u * 16 * 4);
    EXPECT_NEAR(red.rgba8[0], 255, 3);
    EXPECT_NEAR(red.rgba8[1], 0, 3);
    EXPECT_NEAR(red.rgba8[2], 0, 3);
    EXPECT_EQ(red.rgba8[3], 255);

    std::vector<uint8_t> cut = stbFile("jpg", 8, 8, 3, grey);
    cut.resize(cut.size() / 2);
    // A single JPEG quantisation table has 64 entries, so a file of 30 bytes ends before any pixel
    // data.
    EXPECT_THROW(readAs("cut.jpg", std::vector<uint8_t>(cut.begin(), cut.begin() + 30)), Error);
}

// libjpeg fills what a cut file lacks with grey and only warns; such a file, or a header that
// announces far more pixels than the data can code, is refused.
TEST(PlatformDecoder, JpegWithoutItsDataIsRefused) {
    std::vector<uint8_t> noise(64 * 64 * 3);
    // Values that jump about compress badly, which leaves enough scan data for the cut of 200
    // bytes below to stay inside it.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 7919 % 251);
    const std::vector<uint8_t> whole = stbFile("jpg", 64, 64, 3, noise);
    std::vector<uint8_t> cut = whole;
    cut.resize(cut.size() - 200);  // scan data and the end marker missing
    // Only the size in the frame header changes: 16384 x 16384 from a few hundred bytes.
    std::vector<uint8_t> huge = whole;
    // The search starts behind the 2-byte start marker and looks for the baseline frame header,
    // 0xff 0xc0.
    size_t sof = 2;
    while (sof + 9 < huge.size() && !(huge[sof] == 0xff && huge[sof + 1] == 0xc0)) ++sof;
    // The patch below writes up to sof + 8, so a header that was not found must stop the test
    // here.
    ASSERT_LT(sof + 9, huge.size());
    // Behind the marker come a 2-byte length and the precision, so the height is at sof + 5 and
    // the width at sof + 7, high byte first: 0x4000 is 16384.
    huge[sof + 5] = huge[sof + 7] = 0x40;
    huge[sof + 6] = huge[sof + 8] = 0;

    // The second message counts 8 x 8 blocks: 16384 / 8 = 2048 a side, and 2048 * 2048 = 4194304.
    // At one bit each that is 524288 bytes, far more than the file has.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string message;
    } cases[] = {
        {"cut.jpg", cut, "cut.jpg: PLATFORM copy failed (Premature end of JPEG file)"},
        {"huge.jpg", huge,
         "huge.jpg: PLATFORM file check failed (a JPEG of " + std::to_string(huge.size()) +
             " bytes cannot hold a 16384x16384 image (4194304 blocks of one component, at least a bit each))"},
    };
    for (const auto& c : cases) {
        try {
            decodePlatformImage(c.name, c.bytes.data(), c.bytes.size(), 32768);
            // Unlike FAIL, this lets the loop go on to the remaining cases.
            ADD_FAILURE() << c.name << " was decoded";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // The unchanged file still decodes, so the refusals above come from the cut and the patched
    // size.
    EXPECT_EQ(decodePlatformImage("whole.jpg", whole.data(), whole.size(), 32768).width, 64u);
}

TEST(PlatformDecoder, SixteenBitAndFloatSourcesComeBackAsFloats) {
    const LoadedImage png = readAs("deep.png", png16File(2, 1, {0, 65535, 32768, 1, 2, 3}));
    EXPECT_TRUE(png.isFloat);
    EXPECT_TRUE(png.rgba8.empty());
    ASSERT_EQ(png.rgba32f.size(), 8u);
    EXPECT_FLOAT_EQ(png.rgba32f[1], 1.0f);
    // Sample 2 is the blue of the first pixel. Just above one half, it also fixes the divisor at
    // 65535.
    EXPECT_FLOAT_EQ(png.rgba32f[2], 32768.0f / 65535.0f);
    EXPECT_FLOAT_EQ(png.rgba32f[6], 3.0f / 65535.0f);
    // Sample 7 is the alpha of the second pixel, filled in as opaque because the source has none.
    EXPECT_FLOAT_EQ(png.rgba32f[7], 1.0f);

    // 2 pixels in 1 row, 4 samples each, 2 bytes a sample.
    std::vector<uint8_t> samples16(2 * 1 * 4 * 2);
    const uint16_t values16[] = {0, 65535, 100, 65535, 200, 300, 400, 0};
    std::memcpy(samples16.data(), values16, sizeof values16);
    const LoadedImage tiff16 = readAs("deep.tiff", tiffFile(2, 1, 4, 16, false, samples16));
    EXPECT_TRUE(tiff16.isFloat);
    ASSERT_EQ(tiff16.rgba32f.size(), 8u);
    EXPECT_FLOAT_EQ(tiff16.rgba32f[1], 1.0f);
    EXPECT_FLOAT_EQ(tiff16.rgba32f[2], 100.0f / 65535.0f);
    // The alpha stored in the file is 0 and must come back as such, not as the opaque default.
    EXPECT_FLOAT_EQ(tiff16.rgba32f[7], 0.0f);

    std::vector<uint8_t> samples32(2 * 4);
    const float floats[] = {0.5f, -3.0f};
    std::memcpy(samples32.data(), floats, sizeof floats);
    const LoadedImage tiffFloat = readAs("grey.tif", tiffFile(2, 1, 1, 32, true, samples32));
    EXPECT_TRUE(tiffFloat.isFloat);
    // Grey is copied to all three colours, and -3 shows that float samples are neither clamped nor
    // scaled. The values pass through unchanged, so exact comparison works.
    EXPECT_EQ(tiffFloat.rgba32f, (std::vector<float>{0.5f, 0.5f, 0.5f, 1, -3, -3, -3, 1}));
}

TEST(PlatformDecoder, TgaNeedsItsExtensionAndSizesAreCheckedFirst) {
    const std::vector<uint8_t> tga = stbFile("tga", 2, 2, 3, kRgb2x2);
    // Only the last extension counts, and a TGA has no signature at its start that could identify
    // it instead.
    EXPECT_THROW(decodePlatformImage("a.tga.bak", tga.data(), tga.size(), 32768), Error);
    EXPECT_NO_THROW(decodePlatformImage("dir/a.tga", tga.data(), tga.size(), 32768));
    // Content that another of stb's decoders would claim is not taken for TGA.
    for (const char* start :
         {"P6\n2 2\n65535\n", "P5 1 1 255\n", "#?RADIANCE\n", "8BPS", "\xff\xd8\xfe", "\xff\xff\xd8\xff"}) {
        std::vector<uint8_t> bytes = bytesOf(start);
        // Padding to 64 bytes goes past the 18-byte TGA header, so the refusal cannot be put down
        // to a file too short for one.
        bytes.resize(64, 0);
        EXPECT_THROW(decodePlatformImage("x.tga", bytes.data(), bytes.size(), 32768), Error) << start;
    }
    const std::vector<uint8_t> tiff = tiffFile(2, 2, 3, 8, false, kRgb2x2);
    try {
        // The limit of 1 is below the 2 x 2 image. The message names the size and no decoding
        // step.
        decodePlatformImage("t.tif", tiff.data(), tiff.size(), 1);
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "t.tif: image size 2x2 outside 1..1");
    }
}

TEST(PlatformDecoder, APngChunkLongerThanTheFileIsRefusedBeforeDecoding) {
    // stb_image would reserve the declared 1.4 GB before noticing that the data is missing.
    std::vector<uint8_t> png = stbFile("png", 2, 2, 3, kRgb2x2);
    // The signature takes 8 bytes and the IHDR chunk 25, so the next chunk has its length at 33
    // and its type at 37. The patch below relies on this.
    ASSERT_EQ(std::string(png.begin() + 37, png.begin() + 41), "IDAT");
    // 0x5380f634 is 1400960564, high byte first. The checksum is left stale, as the length is
    // refused before it could matter.
    png[33] = 0x53, png[34] = 0x80, png[35] = 0xf6, png[36] = 0x34;
    try {
        decodePlatformImage("big.png", png.data(), png.size(), 32768);
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(),
                     "big.png: PLATFORM file check failed (PNG chunk 'IDAT' at offset 33 declares 1400960564 "
                     "bytes, more than the file holds)");
    }
}

// An uncompressed TGA: 18-byte header (type 2, 24 bits a pixel), then the pixels.
std::vector<uint8_t> tgaHeader(uint16_t width, uint16_t height) {
    // Width and height are stored low byte first at offsets 12 and 14, followed by the bits a
    // pixel.
    return {
        0,  0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8),
        24, 0};
}

// A 24-bit BMP header (BITMAPINFOHEADER) without pixel data.
std::vector<uint8_t> bmpHeader(int32_t width, int32_t height) {
    // 14 bytes of file header and 40 of image header. Fields not set below stay 0, among them the
    // compression, which means uncompressed.
    std::vector<uint8_t> b(54, 0);
    // Copies in host order, which has to be little-endian to match BMP.
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    b[0] = 'B', b[1] = 'M';
    put32(2, 54);
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(width));
    // The cast keeps the bits of a negative height, so the file stores it as a signed number.
    put32(22, uint32_t(height));
    b[26] = 1, b[28] = 24;
    return b;
}

// The file cannot hold the pixels its header announces: refused before stb_image sizes a
// raster from the header (which would be gigabytes, or rows left uninitialised).
TEST(PlatformDecoder, FilesThatCannotHoldTheirPixelsAreRefused) {
    std::vector<uint8_t> bigPng = stbFile("png", 2, 2, 3, kRgb2x2);
    const uint8_t side16k[4] = {0, 0, 0x40, 0};  // 16384, big-endian
    // IHDR has its width at offset 16 and its height at 20. 16384 * 16384 pixels of 3 bytes are
    // 805306368 bytes, while 18 bytes of image data are allowed at most 18 * 1032 + 4096 = 22672.
    std::memcpy(&bigPng[16], side16k, 4);
    std::memcpy(&bigPng[20], side16k, 4);
    std::vector<uint8_t> bigGif = redGifFile();
    // The low bytes stay 1, so each side is 0x4001 = 16385. The limit for this file is 35 * 10923
    // = 382305 pixels.
    bigGif[7] = bigGif[9] = 0x40;  // logical screen 16385 x 16385
    std::vector<uint8_t> cutRle = stbFile("tga", 2, 2, 3, kRgb2x2);
    // Each row is a packet of one header byte and 6 literal bytes. Dropping 4 bytes leaves the
    // first row whole and 2 bytes of the second, so 2 of 4 pixels are counted.
    cutRle.resize(cutRle.size() - 4);
    std::vector<uint8_t> shortRows = bmpHeader(2, 2);
    // The check wants 54 + 8 + 6 = 68 bytes and the file has 67, one short of its last pixel.
    shortRows.resize(shortRows.size() + 8 + 5, 0);  // one padded row of 8 bytes and 5 of 6 in the last

    // Each cause is compared as a whole, so a file refused for another reason fails the test. The
    // two huge BMPs share one cause, since the height's sign is dropped before the data is
    // measured.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string cause;
    } cases[] = {
        {"header_only.tga", tgaHeader(2, 2), "TGA pixel data needs 12 bytes after byte 18, the file has 18 bytes"},
        {"huge.tga", tgaHeader(16384, 16384),
         "TGA pixel data needs 805306368 bytes after byte 18, the file has 18 bytes"},
        {"cut_rle.tga", cutRle, "TGA run-length data ends after 2 of 4 pixels"},
        {"huge.bmp", bmpHeader(16384, 16384), "BMP pixel data ends at byte 805306422, the file has 54 bytes"},
        {"top_down.bmp", bmpHeader(16384, -16384), "BMP pixel data ends at byte 805306422, the file has 54 bytes"},
        {"short_rows.bmp", shortRows, "BMP pixel data ends at byte 68, the file has 67 bytes"},
        {"huge.png", bigPng, "PNG image data of 18 bytes cannot inflate to the 805306368 bytes of its pixels"},
        {"huge.gif", bigGif, "a GIF of 35 bytes cannot hold the 268468225 pixels its header announces"},
    };
    for (const auto& c : cases) {
        try {
            decodePlatformImage(c.name, c.bytes.data(), c.bytes.size(), 32768);
            ADD_FAILURE() << c.name << " was decoded";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), std::string(c.name) + ": PLATFORM file check failed (" + c.cause + ")");
        }
    }
    // A BMP whose last row lacks its padding still holds every pixel.
    std::vector<uint8_t> unpadded = stbFile("bmp", 2, 2, 3, kRgb2x2);
    // Each row has 6 bytes of pixels and 2 of padding, so this removes just the padding and leaves
    // the 68 bytes required.
    unpadded.resize(unpadded.size() - 2);
    EXPECT_EQ(decodePlatformImage("unpadded.bmp", unpadded.data(), unpadded.size(), 32768).rgba8, opaque(kRgb2x2));
}

// A negative BMP height stores the rows top-down; stb_image reports it negative before decoding.
TEST(PlatformDecoder, TopDownBmpIsRead) {
    std::vector<uint8_t> bmp = bmpHeader(1, -2);
    bmp.insert(bmp.end(), {30, 20, 10, 0, 60, 50, 40, 0});  // BGR rows, padded to 4 bytes
    const LoadedImage image = decodePlatformImage("down.bmp", bmp.data(), bmp.size(), 32768);
    EXPECT_EQ(image.height, 2u);
    // The row stored first is the top one, and each pixel has turned from BGR to RGB with an alpha
    // of 255.
    EXPECT_EQ(image.rgba8, (std::vector<uint8_t>{10, 20, 30, 255, 40, 50, 60, 255}));
}

}  // namespace
}  // namespace quorin
