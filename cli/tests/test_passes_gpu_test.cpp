// The budgeted pass loop, the read-back and the image pair writer on the software RTX device.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/test_passes.h"
#include "common/error.h"
#include "common/log.h"
#include "common/testing/error_of.h"
#include "render/gpu/gpu_info.h"
#include "render/gpu/tests/gpu_test_support.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;
using testing::errorOf;

constexpr uint32_t kSize = 16;
// The read-back checks depend on this view: the bottom row of the image shows the floor and the
// top row the sky.
const RtCamera kCamera{{0.0f, 1.6f, 5.5f}, {0.0f, 0.75f, 0.0f}, 40.0f};

// Global because the log sink is a plain function pointer that cannot capture a test's variables.
// A test clears it before it starts to listen, since lines of an earlier test may still be in it.
std::vector<std::string> gLines;
void captureLine(const char* text, void*) { gLines.emplace_back(text); }

// Gives each test a scene with four output buffers of its own, and a folder named after the
// process id. The scene only gets the buffers' handles, so the fixture owns the buffers and must
// keep them alive as long as the scene uses them.
class TestPasses : public testing::GpuTest {
protected:
    void SetUp() override {
        scene_.create(ctx);
        // The buffers live in device memory, so the read-back has to copy out of them; that needs
        // the transfer source usage.
        const VkBufferUsageFlags usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
        const uint64_t pixels = uint64_t{kSize} * kSize;
        // Four floats per pixel: 16 x 16 x 16 = 4096 bytes for each of the three. Depth has one
        // float per pixel, 1024 bytes, and the refusal test below counts on that size.
        for (GpuBuffer* b : {&colour_, &albedo_, &normal_})
            *b = ctx.createBuffer(pixels * 16, usage, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        depth_ = ctx.createBuffer(pixels * 4, usage, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        scene_.setOutputs({colour_.buffer, 0, colour_.size}, {albedo_.buffer, 0, albedo_.size},
                          {normal_.buffer, 0, normal_.size}, {depth_.buffer, 0, depth_.size});
        folder_ = fs::temp_directory_path() / ("quorin_passes_" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override {
        // Comes first, and also covers a test that an exception ended while captureLine was still
        // set.
        setLogSink(nullptr, nullptr);
        // The scene goes before the buffers its outputs refer to.
        scene_.destroy();
        for (GpuBuffer* b : {&colour_, &albedo_, &normal_, &depth_}) ctx.destroyBuffer(*b);
        fs::remove_all(folder_);
    }

    RtScene scene_;
    GpuBuffer colour_, albedo_, normal_, depth_;
    fs::path folder_;
};

TEST_F(TestPasses, OneSubmissionThenReadBackColourAndDepth) {
    gLines.clear();
    setLogSink(captureLine, nullptr);
    // Starts at an impossible time, so the comparison with maxMs fails if the call does not write
    // it.
    double total = -1.0;
    uint32_t submissions = 0;
    const double maxMs = renderPassesWithinBudget(ctx, scene_, kCamera, kSize, kSize, kRtModeDebug, 1, 1000, total, 0,
                                                  true, submissions);
    setLogSink(nullptr, nullptr);
    EXPECT_EQ(submissions, 1u);
    EXPECT_GE(maxMs, 0.0);
    // With a single submission, the longest pass and the sum of all passes are the same number.
    EXPECT_DOUBLE_EQ(total, maxMs);
    ASSERT_EQ(gLines.size(), 1u);
    // The sink gets the text without the "[quorin] " prefix that the program prints.
    EXPECT_EQ(gLines[0].rfind("  pass 1/1: 1 spp at 16x16, GPU timestamp ", 0), 0u) << gLines[0];
    EXPECT_NE(gLines[0].find(" ms (budget 50 ms)"), std::string::npos) << gLines[0];

    const ImageF colour = readBufferToImage(ctx, colour_, 0, kSize, kSize, false);
    ASSERT_EQ(colour.pixels.size(), size_t{kSize} * kSize * 4);
    // Row 15, column 8: 4 * (15 * 16 + 8) = 992 is the index of its red value.
    const float* floor = &colour.pixels[4 * ((kSize - 1) * kSize + kSize / 2)];
    EXPECT_NEAR(floor[0], 0.45f, 1e-5f);
    EXPECT_NEAR(floor[1], 0.90f, 1e-5f);
    EXPECT_NEAR(floor[2], 0.45f, 1e-5f);
    EXPECT_EQ(floor[3], 1.0f);

    // The last argument selects one float per pixel instead of four. The value is repeated in red,
    // green and blue, and alpha becomes 1.
    const ImageF depth = readBufferToImage(ctx, depth_, 0, kSize, kSize, true);
    // Row 0, column 8, where no surface is hit; its depth reads 10000.
    const float* sky = &depth.pixels[4 * (kSize / 2)];
    EXPECT_EQ(sky[0], 10000.0f);
    EXPECT_EQ(sky[1], 10000.0f);
    EXPECT_EQ(sky[2], 10000.0f);
    EXPECT_EQ(sky[3], 1.0f);
}

// With zero samples the outputs must still be written: 7 submissions and a total of -1 both have
// to become 0.
TEST_F(TestPasses, NoSamplesDispatchNothing) {
    double total = -1.0;
    uint32_t submissions = 7;
    EXPECT_EQ(renderPassesWithinBudget(ctx, scene_, kCamera, kSize, kSize, kRtModePathTrace, 0, 1, total, 0, false,
                                       submissions),
              0.0);
    EXPECT_EQ(submissions, 0u);
    EXPECT_EQ(total, 0.0);
}

// The counter has 32 bits: 4294967294 + 2 = 4294967296 is one more than it can hold, so the call
// must refuse before it renders.
TEST_F(TestPasses, RefusesWhatWouldOverflowOrReadPastTheBuffer) {
    double total = 0.0;
    uint32_t submissions = 0;
    EXPECT_EQ(errorOf([&] {
                  renderPassesWithinBudget(ctx, scene_, kCamera, kSize, kSize, kRtModePathTrace, 2, 1, total,
                                           0xFFFFFFFEu, false, submissions);
              }),
              "2 samples on top of 4294967294 already accumulated exceed the sample counter");
    // One channel needs 16 x 16 x 4 = 1024 bytes, exactly the buffer's size, so an offset of 4
    // already runs past the end. With four channels 4096 bytes are needed, and even offset 0
    // fails.
    EXPECT_EQ(errorOf([&] { readBufferToImage(ctx, depth_, 4, kSize, kSize, true); }),
              "read-back of 16x16 pixels at byte 4 does not fit a 1024-byte buffer");
    EXPECT_EQ(errorOf([&] { readBufferToImage(ctx, depth_, 0, kSize, kSize, false); }),
              "read-back of 16x16 pixels at byte 0 does not fit a 1024-byte buffer");
}

TEST_F(TestPasses, WritesThePngAndOnRequestThePfm) {
    ImageF image;
    image.width = 2;
    image.height = 1;
    // Two pixels of four floats, matching the 2x1 size.
    image.pixels = {0.5f, 0.25f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    gLines.clear();
    setLogSink(captureLine, nullptr);
    writePngAndPfm(folder_.string(), "both", image, true);
    writePngAndPfm(folder_.string(), "png_only", image, false);
    setLogSink(nullptr, nullptr);
    EXPECT_TRUE(fs::exists(folder_ / "both.png"));
    EXPECT_TRUE(fs::exists(folder_ / "both.pfm"));
    EXPECT_TRUE(fs::exists(folder_ / "png_only.png"));
    EXPECT_FALSE(fs::exists(folder_ / "png_only.pfm"));
    ASSERT_EQ(gLines.size(), 2u);
    EXPECT_EQ(gLines[0], "wrote " + (folder_ / "both").string() + ".png + .pfm");
    EXPECT_EQ(gLines[1], "wrote " + (folder_ / "png_only").string() + ".png");

    // The writer does not create a missing folder. The message names the .png although both files
    // were asked for, so that file is tried first.
    const std::string missing = (folder_ / "no_such_folder").string();
    // The message keeps its text and adds the system's reason.
    EXPECT_EQ(errorOf([&] { writePngAndPfm(missing, "x", image, true); }),
              "cannot write " + missing + "/x.png: No such file or directory");
}

}  // namespace
}  // namespace quorin
