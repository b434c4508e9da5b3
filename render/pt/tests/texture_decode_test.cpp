// decodeSceneTextures: files into texture records, the sRGB rule for float files, failures.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "render/gpu/tests/gpu_test_support.h"
#include "render/image/tests/fixtures.h"
#include "render/image/tests/image_test_util.h"
#include "render/pt/texture_decode.h"

namespace quorin {
namespace {

using testing::LogCapture;
using testing::TempDir;

Texture textureAt(uint64_t id, const std::string& path, uint32_t colourSpace) {
    Texture t;
    t.id = id;
    t.name = "t" + std::to_string(id);
    t.path = path;
    t.colourSpace = colourSpace;
    return t;
}

std::vector<uint8_t> floatBytes(const std::vector<float>& v) {
    std::vector<uint8_t> out(v.size() * 4);
    std::memcpy(out.data(), v.data(), out.size());
    return out;
}

TEST(TextureDecode, FormatsAndTheSrgbRuleForFloatFiles) {
    TempDir dir;
    // 2 x 1 of each: an 8-bit PNG, a PFM, a 16-bit PNG and a float TIFF, all declared sRGB.
    testing::writeBytes(dir.file("rgb8.png"), testing::stbFile("png", 2, 1, 3, {255, 0, 0, 0, 255, 0}));
    testing::writeBytes(dir.file("lin.pfm"), testing::pfmFile("PF\n2 1\n-1.0\n", {0.5f, 0.25f, 2.0f, 1, 1, 1}, false));
    testing::writeBytes(dir.file("rgb16.png"), testing::png16File(2, 1, {65535, 32768, 0, 0, 0, 65535}));
    testing::writeBytes(dir.file("float.tif"),
                        testing::tiffFile(2, 1, 3, 32, true, floatBytes({0.5f, 0.2f, 3.0f, 0.1f, 0.1f, 0.1f})));

    Scene s;
    s.textures = {textureAt(1, "rgb8.png", 1), textureAt(2, "lin.pfm", 1), textureAt(3, "rgb16.png", 1),
                  textureAt(4, "float.tif", 1), textureAt(5, "missing.png", 1)};
    Texture preset = textureAt(6, "never-read.png", 1);
    preset.pixelFormat = kPixelFormatRgba8;
    preset.width = preset.height = 1;
    preset.pixels = {1, 2, 3, 4};
    s.textures.push_back(preset);

    LogCapture log;
    EXPECT_EQ(decodeSceneTextures(s, dir.path().string()), 1u);

    const Texture& png8 = s.textures[0];
    EXPECT_EQ(png8.pixelFormat, kPixelFormatRgba8);
    EXPECT_EQ(png8.colourSpace, 1u);
    EXPECT_EQ(png8.width, 2u);
    EXPECT_EQ(png8.pixels.size(), 8u);

    EXPECT_EQ(s.textures[1].pixelFormat, kPixelFormatRgba32f);
    EXPECT_EQ(s.textures[1].colourSpace, 2u);  // float files are linear
    EXPECT_EQ(s.textures[1].pixels.size(), 32u);

    EXPECT_EQ(s.textures[2].pixelFormat, kPixelFormatRgba32f);
    EXPECT_EQ(s.textures[2].colourSpace, 1u);  // 16-bit samples keep their sRGB encoding

    EXPECT_EQ(s.textures[3].pixelFormat, kPixelFormatRgba32f);
    EXPECT_EQ(s.textures[3].colourSpace, 2u);  // a float TIFF holds linear values already

    EXPECT_EQ(s.textures[4].pixelFormat, kPixelFormatNone);
    EXPECT_TRUE(s.textures[4].pixels.empty());
    EXPECT_EQ(s.textures[5].pixels, (std::vector<uint8_t>{1, 2, 3, 4}));

    EXPECT_EQ(log.count("texture 2 't2': " + dir.file("lin.pfm") + ", 2x1, PFM decoder, float"), 1u);
    EXPECT_EQ(log.count("texture 1 't1': " + dir.file("rgb8.png") + ", 2x1, PLATFORM decoder"), 1u);
    // The reader's message names the file.
    EXPECT_EQ(log.count("warning: texture 5 't5' not loaded (cannot open " + dir.file("missing.png") +
                        "): its material bindings use the parameter values"),
              1u);
}

TEST(TextureDecode, EmptyBaseFolderOpensRelativeToTheCurrentFolder) {
    TempDir dir;
    testing::writeBytes(dir.file("a.pfm"), testing::pfmFile("Pf\n1 1\n-1.0\n", {0.5f}, false));
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    Scene s;
    s.textures = {textureAt(1, "a.pfm", 0)};
    const uint64_t failures = decodeSceneTextures(s, "");
    std::filesystem::current_path(previous);
    EXPECT_EQ(failures, 0u);
    EXPECT_EQ(s.textures[0].pixelFormat, kPixelFormatRgba32f);
    EXPECT_EQ(s.textures[0].colourSpace, 0u);  // raw stays raw
}

// A texture path that names a FIFO or a device is a texture not loaded, at once: the render
// neither hangs on the open nor reads a device up to the size limit.
TEST(TextureDecode, FifoAndDeviceTexturesAreNotLoaded) {
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("pipe.png").c_str(), 0600), 0);
    Scene s;
    s.textures = {textureAt(1, "pipe.png", 1), textureAt(2, "/dev/zero", 1)};
    LogCapture log;
    ::alarm(60);  // a blocking open ends the test instead of hanging it
    EXPECT_EQ(decodeSceneTextures(s, dir.path().string()), 2u);
    ::alarm(0);
    EXPECT_EQ(log.count("warning: texture 1 't1' not loaded (cannot open " + dir.file("pipe.png") +
                        ": not a regular file (a FIFO)): its material bindings use the parameter values"),
              1u);
    EXPECT_EQ(log.count("warning: texture 2 't2' not loaded (cannot open /dev/zero: not a regular file (a character "
                        "device)): its material bindings use the parameter values"),
              1u);
}

}  // namespace
}  // namespace quorin
