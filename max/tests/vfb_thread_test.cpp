// Render threads hand frames over while the main loop re-converts, re-scales and paints: the
// test set the ThreadSanitizer build runs.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "max/tests/vfb_fixture.h"

namespace quorin::max::vfb {
namespace {

using namespace std::chrono_literals;

TEST_F(VfbTest, TwoRenderThreadsAndTheMainLoopShareTheWindowsState) {
    host.colourPipeline().viewingPipeline = maxhost::ViewingPipelineSpec{};
    openVfb();
    ui::moveWindow(vfbWindow(), 0, 0, 150, 150, false);  // small: every frame is scaled down
    constexpr int kFramesEach = 60;
    std::atomic<int> running{2};
    auto render = [&](float value, bool ipr) {
        const std::vector<float> pixels = solid(160, 120, value, value, value);
        VfbFrameInfo info;
        info.iprFrame = ipr;
        for (int i = 0; i < kFramesEach; ++i) {
            info.samples = uint32_t(i + 1);
            info.regionActive = i % 3 == 0;
            info.regionX0 = info.regionY0 = 10;
            info.regionX1 = info.regionY1 = 100;
            submitVfbFrame(pixels.data(), 160, 120, info);
            if (i % 10 == 0) setVfbState(kVfbRendering, L"busy");
        }
        --running;
    };
    std::thread first(render, 0.25f, false), second(render, 0.5f, true);
    // Meanwhile the main loop converts again (exposure, colour), re-scales, snapshots, compares,
    // paints, and reads out.
    int round = 0;
    while (running > 0 && round < 100000) {
        setVfbExposure(float(round % 5) * 0.5f);
        if (round % 7 == 0) refreshVfbColorState();
        if (round % 11 == 0) takeVfbSnapshot(L"");
        if (round % 13 == 0) setVfbCompare(int32_t(vfbSnapshotCount()) - 1);
        if (round % 4 == 0) ui::moveWindow(vfbWindow(), 0, 0, 150 + round % 40, 150, false);
        ui::invalidate(vfbWindow(), false);
        ui::pump();
        (void)vfbStateText();
        (void)vfbMeanRgb(0, 0, 0, 0);
        ++round;
    }
    first.join();
    second.join();
    ui::pump();
    setVfbExposure(0.0f);
    ui::pump();

    EXPECT_EQ(vfbFrameCount(), uint32_t(2 * kFramesEach));
    // The screen ends with the last frame under the current exposure and colour state.
    const VfbState& s = vfbState();
    const std::array<float, 3> last = floatPixel(100, 100);
    EXPECT_TRUE(last[0] == 0.25f || last[0] == 0.5f);
    EXPECT_EQ(s.displayMultiplier, 1.0f);
    EXPECT_EQ(s.displayGeneration, s.colour->generation);
    const int expected = int(last[0] * 255 + 0.5f);  // the host's pipeline here is the identity
    EXPECT_EQ(displayPixel(100, 100), (std::array<int, 3>{expected, expected, expected}));
    EXPECT_EQ(s.scaledWidth, s.targetWidth);
}

}  // namespace
}  // namespace quorin::max::vfb
