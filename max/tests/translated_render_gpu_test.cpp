// Scenes translated on the stand-in host, rendered by quorincli on the software RTX device.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>

#include "common/testing/run_program.h"
#include "common/testing/temp_folder.h"
#include "max/tests/maxhost_run.h"
#include "render/image/image_readers.h"
#include "render/image/image_writers.h"

namespace quorin::max {
namespace {

// The mean of red, green and blue over w x h pixels from (x0, y0).
double meanValue(const ImageF& image, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
    double sum = 0;
    for (uint32_t y = y0; y < y0 + h; ++y)
        for (uint32_t x = x0; x < x0 + w; ++x) {
            const float* p = &image.pixels[4 * (size_t(y) * image.width + x)];
            sum += double(p[0]) + p[1] + p[2];
        }
    return sum / (3.0 * w * h);
}

// The mean of one channel over w x h pixels from (x0, y0).
double meanChannel(const ImageF& image, int channel, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
    double sum = 0;
    for (uint32_t y = y0; y < y0 + h; ++y)
        for (uint32_t x = x0; x < x0 + w; ++x) sum += image.pixels[4 * (size_t(y) * image.width + x) + size_t(channel)];
    return sum / double(w * h);
}

// Translates the scene script `name`.txt in the folder with quorin_maxhost and renders the scene
// file with quorincli: the 32 x 24 image with finite pixels, or none after a failure it reports.
// `translation` receives what quorin_maxhost printed.
std::optional<ImageF> translateAndRender(const testing::TempFolder& folder, const std::string& name,
                                         std::string& translation) {
    const std::string qsn = folder / (name + ".qsn");
    const HostRun translated = maxhost({"translate", folder / (name + ".txt"), "--out", qsn});
    translation = translated.output;
    if (translated.exitCode != 0) {
        ADD_FAILURE() << translated.output;
        return std::nullopt;
    }
    const ProgramRun render = runQuorinCliProgram({"render", qsn, "--out", folder / name});
    if (render.exitCode != 0) {
        ADD_FAILURE() << render.out << render.err;
        return std::nullopt;
    }
    ImageF image = readPfm(folder / (name + ".pfm"));
    if (image.width != 32 || image.height != 24) {
        ADD_FAILURE() << image.width << " x " << image.height;
        return std::nullopt;
    }
    for (float value : image.pixels)
        if (!std::isfinite(value)) {
            ADD_FAILURE() << "a pixel is not finite";
            return std::nullopt;
        }
    return image;
}

TEST(TranslatedRender, ACentimetreSceneRendersWhereItsCameraSeesIt) {
    testing::TempFolder folder;
    // A 1 m crate on a floor, 8 m in front of the camera, under the constant white sky.
    folder.write("crate.txt",
                 "units centimeters\n"
                 "output width=32 height=24\n"
                 "renderer Quorin spp=4 max_depth=3\n"
                 "camera Cam01 position=0,-800,60 target=0,0,60\n"
                 "mesh crate box width=100 length=100 height=100\n"
                 "mesh floor plane width=4000 length=4000\n"
                 "node crate crate rotation=0,0,30\n"
                 "node floor floor\n");
    std::string translation;
    const std::optional<ImageF> rendered = translateAndRender(folder, "crate", translation);
    ASSERT_TRUE(rendered);
    const ImageF& image = *rendered;

    // The top row is open sky (white, intensity 1); the crate fills the middle, grey and
    // lit; the floor in the near corners is lit grey too.
    for (uint32_t x = 0; x < 32; ++x) EXPECT_NEAR(meanValue(image, x, 0, 1, 1), 1.0, 1e-3) << x;
    const double crate = meanValue(image, 14, 11, 4, 4);
    EXPECT_GT(crate, 0.02);
    EXPECT_LT(crate, 0.5);
    const double floor = meanValue(image, 0, 20, 4, 4);
    EXPECT_GT(floor, 0.05);
    EXPECT_LT(floor, 0.6);
}

TEST(TranslatedRender, AnAreaLightAloneLightsQuorinMaterialsAndTheirTextures) {
    testing::TempFolder folder;
    // A green texture for the floor, one colour everywhere.
    ImageF grass{4, 4, {}};
    for (int i = 0; i < 16; ++i) grass.pixels.insert(grass.pixels.end(), {0.05f, 0.5f, 0.05f, 1.0f});
    const std::string grassFile = folder / "grass.png";
    ASSERT_TRUE(writePng(grassFile, grass, 1.0f));
    // A red crate on the textured floor under a 4 m square light 5 m up; the dome of intensity 0
    // without an image makes the sky black, so all light comes from the area light.
    folder.write("night.txt",
                 "units centimeters\n"
                 "output width=32 height=24\n"
                 "renderer Quorin spp=8 max_depth=3\n"
                 "camera Cam01 position=0,-800,150 target=0,0,50\n"
                 "bitmap grass file=" +
                     grassFile +
                     "\n"
                     "material QuorinMaterial red base_color=0.8,0.05,0.05\n"
                     "material QuorinMaterial ground base_color_map=grass\n"
                     "light QuorinAreaLight key width=400 length=400 units=0 intensity=4\n"
                     "light QuorinDomeLight night intensity=0\n"
                     "mesh crate box width=100 length=100 height=100\n"
                     "mesh floor plane width=4000 length=4000\n"
                     "node crate crate rotation=0,0,30 material=red\n"
                     "node floor floor material=ground\n"
                     "node key key position=0,0,500\n"
                     "node sky night\n");
    std::string translation;
    const std::optional<ImageF> rendered = translateAndRender(folder, "night", translation);
    ASSERT_TRUE(rendered);
    EXPECT_NE(translation.find("1 area light(s), environment constant white"), std::string::npos) << translation;
    const ImageF& image = *rendered;

    // The sky is black; the floor in the near corners is lit and green; the crate is lit and
    // red.
    for (uint32_t x = 0; x < 32; ++x) EXPECT_LT(meanValue(image, x, 0, 1, 1), 1e-4) << x;
    for (uint32_t x0 : {0u, 28u}) {
        const double green = meanChannel(image, 1, x0, 20, 4, 4);
        EXPECT_GT(green, 0.01) << x0;
        EXPECT_GT(green, 3 * meanChannel(image, 0, x0, 20, 4, 4)) << x0;
    }
    const double red = meanChannel(image, 0, 15, 10, 3, 3);
    EXPECT_GT(red, 0.01);
    EXPECT_GT(red, 3 * meanChannel(image, 1, 15, 10, 3, 3));
}

}  // namespace
}  // namespace quorin::max
