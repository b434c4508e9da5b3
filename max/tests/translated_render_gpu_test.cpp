// A scene translated on the stand-in host, rendered by quorincli on the software RTX device.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "common/testing/run_program.h"
#include "common/testing/temp_folder.h"
#include "max/tests/maxhost_run.h"
#include "render/image/image_readers.h"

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

TEST(TranslatedRender, ACentimetreSceneRendersWhereItsCameraSeesIt) {
    testing::TempFolder folder;
    // A 1 m crate on a floor, 8 m in front of the camera, under the constant white sky.
    const std::string script = folder.write("crate.txt",
                                            "units centimeters\n"
                                            "output width=32 height=24\n"
                                            "renderer Quorin spp=4 max_depth=3\n"
                                            "camera Cam01 position=0,-800,60 target=0,0,60\n"
                                            "mesh crate box width=100 length=100 height=100\n"
                                            "mesh floor plane width=4000 length=4000\n"
                                            "node crate crate rotation=0,0,30\n"
                                            "node floor floor\n");
    const std::string qsn = folder / "crate.qsn";
    const HostRun translated = maxhost({"translate", script, "--out", qsn});
    ASSERT_EQ(translated.exitCode, 0u) << translated.output;

    const ProgramRun render = runQuorinCliProgram({"render", qsn, "--out", folder / "crate"});
    ASSERT_EQ(render.exitCode, 0) << render.out << render.err;
    const ImageF image = readPfm(folder / "crate.pfm");
    ASSERT_EQ(image.width, 32u);
    ASSERT_EQ(image.height, 24u);
    for (float value : image.pixels) ASSERT_TRUE(std::isfinite(value));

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

}  // namespace
}  // namespace quorin::max
