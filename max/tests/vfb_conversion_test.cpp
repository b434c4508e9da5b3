// Display conversion: exposure, the sRGB curve, the host's viewing pipeline, the box filter,
// the parallel rows, and the colour state built from the host.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>

#include "max/tests/vfb_fixture.h"
#include "max/vfb/colour_state.h"
#include "max/vfb/display_conversion.h"

namespace quorin::max::vfb {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The display bytes (R, G, B) of one grey pixel of value v.
std::array<int, 3> displayOf(const ColorState* colour, float r, float g, float b, float multiplier) {
    const float pixel[4] = {r, g, b, 1.0f};
    const ByteBuffer out = toDisplay(colour, pixel, 1, 1, multiplier, {});
    EXPECT_EQ(out.size(), 4u);
    EXPECT_EQ(out.data()[3], 255);
    // The buffer stores B, G, R, so the indices run backwards to give R, G, B.
    return {out.data()[2], out.data()[1], out.data()[0]};
}

struct SrgbCase {
    float value;
    float multiplier;
    int byte;
};

TEST(VfbDisplay, TheSrgbCurveGivesTheseBytes) {
    // Worked values: 0.5 gives 1.055 x 0.5^(1/2.4) - 0.055 = 0.735, times 255 is 187.5, shown as
    // 188. At 0.0031308 the linear part gives 12.92 x 0.0031308 x 255 = 10.3, shown as 10.
    // Infinity counts as bad input and gives 0, whereas a finite 2.0 is clamped to 255.
    const SrgbCase cases[] = {
        {1.0f, 1, 255}, {0.0031308f, 1, 10}, {0.5f, 1, 188}, {0.18f, 1, 118}, {2.0f, 1, 255},  {0.0f, 1, 0},
        {kNaN, 1, 0},   {-0.5f, 1, 0},       {kInf, 1, 0},   {-kInf, 1, 0},   {0.25f, 2, 188}, {0.5f, 0.5f, 137},
    };
    for (const SrgbCase& c : cases) {
        EXPECT_EQ(displayOf(nullptr, c.value, c.value, c.value, c.multiplier),
                  (std::array<int, 3>{c.byte, c.byte, c.byte}))
            << "value " << c.value << " multiplier " << c.multiplier;
        // The single-value function takes the value after exposure and must agree with the image
        // path, because the row-order test below uses it as its reference.
        EXPECT_EQ(srgbDisplayByte(c.value * c.multiplier), c.byte);
    }
    // The channels stay apart and land as B, G, R, 255.
    EXPECT_EQ(displayOf(nullptr, 1.0f, 0.5f, kNaN, 1), (std::array<int, 3>{255, 188, 0}));
}

// A viewing pipeline that swaps red and blue and squares every channel, as the host gives it.
ColorState squaringPipeline() {
    // This host object ends with the function, so the returned state carries both the pipeline and
    // the converter obtained from it.
    maxhost::FakeColourPipeline host;
    host.viewingPipeline = maxhost::ViewingPipelineSpec{{0, 0, 1, 0, 1, 0, 1, 0, 0}, 0.5f, true};
    ColorState state;
    state.pipeline = host.GetViewingPipeline(2, 0, 0);
    state.converter = state.pipeline->GetPixelConverter(3, 3, 0);
    return state;
}

TEST(VfbDisplay, TheHostsViewingPipelineReplacesTheCurveAndItsOutputIsClampedToBytes) {
    const ColorState pipeline = squaringPipeline();
    ASSERT_TRUE(pipeline.converter);
    // (0.5, 0, 1) is swapped to (1, 0, 0.5) and squared to (1, 0, 0.25). No sRGB curve follows, or
    // the last channel would be 137 instead of 64.
    EXPECT_EQ(displayOf(&pipeline, 0.5f, 0.0f, 1.0f, 1), (std::array<int, 3>{255, 0, 64})) << "0.25 x 255 + 0.5";
    // Green shows why negatives are zeroed first: squaring -3 would give 9, which clamps to 255
    // instead of 0.
    EXPECT_EQ(displayOf(&pipeline, kNaN, -3.0f, 3.0f, 1), (std::array<int, 3>{255, 0, 0}))
        << "bad input is 0 before the pipeline; 9 is clamped to 1 after it";
    // 0.25 x 2 = 0.5, squared 0.25, gives 64. Exposure applied after the squaring would give 0.125
    // and the byte 32.
    EXPECT_EQ(displayOf(&pipeline, 0.0f, 0.25f, 0.0f, 2), (std::array<int, 3>{0, 64, 0})) << "exposure comes first";
    const ColorState curveOnly;  // a colour state without a converter stands for the sRGB curve
    EXPECT_EQ(displayOf(&curveOnly, 0.5f, 0.5f, 0.5f, 1), (std::array<int, 3>{188, 188, 188}));
}

TEST(VfbDisplay, ARowsWorthOfPixelsKeepsItsOrder) {
    // The grey ramp repeats after 256 pixels and a row has 37, so the 53 rows start at different
    // values. A swapped or shifted row therefore shows up as a mismatch.
    const uint32_t width = 37, height = 53;
    std::vector<float> pixels(size_t(width) * height * 4);
    for (uint32_t i = 0; i < width * height; ++i)
        pixels[i * 4] = pixels[i * 4 + 1] = pixels[i * 4 + 2] = (i % 256) / 255.0f;
    const ByteBuffer out = toDisplay(nullptr, pixels.data(), width, height, 1, {});
    for (uint32_t i = 0; i < width * height; ++i)
        ASSERT_EQ(out.data()[i * 4], srgbDisplayByte((i % 256) / 255.0f)) << i;
}

TEST(VfbDisplay, ASpareBufferIsReusedOnlyWhenNobodyElseHoldsIt) {
    const float pixel[4] = {0.5f, 0.5f, 0.5f, 1};
    ByteBuffer spare = ByteBuffer::make(4);
    // The address is noted before the move, since the spare buffer is given away by the call.
    const uint8_t* memory = spare.data();
    ByteBuffer reused = toDisplay(nullptr, pixel, 1, 1, 1, std::move(spare));
    EXPECT_EQ(reused.data(), memory);

    ByteBuffer shared = ByteBuffer::make(4);
    const ByteBuffer reader = shared;
    // Passing a copy leaves shared and reader as holders during the call, so the conversion has to
    // allocate new memory.
    ByteBuffer fresh = toDisplay(nullptr, pixel, 1, 1, 1, shared);
    EXPECT_NE(fresh.data(), reader.data()) << "a buffer someone reads is never written";
}

struct DownscaleCase {
    const char* name;
    uint32_t sourceWidth, sourceHeight, width, height;
    std::vector<uint8_t> source;    // one channel a pixel, copied to B, G and R
    std::vector<uint8_t> expected;  // one channel a pixel
};

TEST(VfbDisplay, DownscalingAveragesBoxesWithHalvesRoundedUp) {
    // Output column i averages the source columns from floor(i x source / target) up to, but not
    // including, the same for i + 1. For 4 to 3 the bounds are 0, 1, 2, 4, so the last box holds
    // 200 and 255: 227.5 rounds to 228. Rows are divided in the same way.
    const DownscaleCase cases[] = {
        {"3 columns to 2: 0..0 and 1..2", 3, 1, 2, 1, {10, 20, 31}, {10, 26}},
        {"3 rows to 2", 1, 3, 1, 2, {10, 20, 31}, {10, 26}},
        {"2 x 2 to 1: 7 / 4 rounds to 2", 2, 2, 1, 1, {1, 2, 2, 2}, {2}},
        {"4 to 3", 4, 1, 3, 1, {0, 100, 200, 255}, {0, 100, 228}},
        {"4 x 2 to 2 x 1", 4, 2, 2, 1, {0, 0, 255, 255, 0, 1, 255, 254}, {0, 255}},
    };
    for (const DownscaleCase& c : cases) {
        std::vector<uint8_t> bgra;
        // Alpha 7 in the source against 255 expected in the result shows that alpha is set, not
        // averaged.
        for (uint8_t v : c.source) bgra.insert(bgra.end(), {v, v, v, 7});
        const ByteBuffer out = downscale(bgra.data(), c.sourceWidth, c.sourceHeight, c.width, c.height, {});
        ASSERT_EQ(out.size(), size_t(c.width) * c.height * 4) << c.name;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(out.data()[i * 4], c.expected[i]) << c.name << " pixel " << i;
            EXPECT_EQ(out.data()[i * 4 + 2], c.expected[i]) << c.name << " pixel " << i;
            EXPECT_EQ(out.data()[i * 4 + 3], 255) << c.name;
        }
    }
}

TEST(VfbDisplay, ParallelRowsRunEveryRowOnceAndASingleRowOnTheCaller) {
    for (const uint32_t rows : {0u, 1u, 2u, 7u, 64u, 1001u}) {
        // The counters are atomic because ranges may run on different threads. Overlapping ranges
        // would leave a 2 and a gap would leave a 0.
        std::vector<std::atomic<int>> seen(rows);
        parallelRows(rows, [&](uint32_t begin, uint32_t end) {
            for (uint32_t y = begin; y < end; ++y) ++seen[y];
        });
        // Reading the counters straight away relies on parallelRows returning only after its
        // workers have finished.
        for (uint32_t y = 0; y < rows; ++y) ASSERT_EQ(seen[y].load(), 1) << rows << " rows, row " << y;
    }
    // A default thread id matches no running thread, so the comparison below also fails if the
    // callback is never called.
    std::thread::id ranOn;
    parallelRows(1, [&](uint32_t, uint32_t) { ranOn = std::this_thread::get_id(); });
    EXPECT_TRUE(ranOn == std::this_thread::get_id());
    const float none[4] = {};
    EXPECT_EQ(toDisplay(nullptr, none, 5, 0, 1, {}).size(), 0u) << "no rows, an empty buffer";
}

class VfbColourState : public VfbTest {};

TEST_F(VfbColourState, ItsLabelSaysWhichTransformIsInUse) {
    EXPECT_EQ(vfbDisplayInfo(), L"sRGB curve (no Max viewing pipeline)") << "the host has no viewing pipeline";

    maxhost::FakeColourPipeline& colour = host.colourPipeline();
    colour.viewingPipeline = maxhost::ViewingPipelineSpec{};
    // The label describes the colour state built last, so the state is rebuilt after each change
    // to the host.
    updateColorState();
    EXPECT_EQ(vfbDisplayInfo(), L"Max viewing pipeline (frame buffer)");

    colour.configured = true;
    colour.renderingSpace = L"ACEScg";
    updateColorState();
    EXPECT_EQ(vfbDisplayInfo(), L"Max viewing pipeline (frame buffer), rendering space 'ACEScg'");

    maxhost::ViewingPipelineSpec withoutConverter;
    // The pipeline object exists here, but without a converter it cannot turn pixels into display
    // values, so the label falls back to the curve and drops the rendering space.
    withoutConverter.hasConverter = false;
    colour.viewingPipeline = withoutConverter;
    updateColorState();
    EXPECT_EQ(vfbDisplayInfo(), L"sRGB curve (no Max viewing pipeline)") << "a pipeline without converter";
}

TEST_F(VfbColourState, AChangeOfColourManagementConvertsTheImageAgainAndAfterShutdownNothingIsBuilt) {
    maxhost::FakeColourPipeline& colour = host.colourPipeline();
    const std::vector<float> grey = solid(4, 2, 0.25f, 0.25f, 0.25f);
    submit(grey, 4, 2);
    EXPECT_EQ(displayPixel(0, 0), (std::array<int, 3>{137, 137, 137})) << "the sRGB curve";

    colour.viewingPipeline = maxhost::ViewingPipelineSpec{maxhost::kIdentity3x3, 1.0f, true};
    // No new frame is submitted: the refresh rebuilds the colour state and converts the float
    // image already held. With a linear pipeline 0.25 x 255 = 63.75, shown as 64.
    refreshVfbColorState();
    EXPECT_EQ(displayPixel(0, 0), (std::array<int, 3>{64, 64, 64})) << "the host's (linear) pipeline";
    // The fixture sets this counter to 0 before the test, so the conversions made so far must have
    // raised it.
    const int32_t generation = vfbState().displayGeneration;
    EXPECT_GT(generation, 0);

    releaseVfbColorPipeline();
    EXPECT_TRUE(traceLog().find("vfb: colour pipeline released (system shutdown)") != std::string::npos);
    // The host still offers its viewing pipeline, yet a rebuild after the release must not take it
    // up again. The fixture clears the released flag, so later tests can build a colour state.
    updateColorState();
    EXPECT_EQ(vfbDisplayInfo(), L"sRGB curve (no Max viewing pipeline)");
    // The held floats are converted once more, now with the curve, which brings 137 back.
    redisplayVfb();
    EXPECT_EQ(displayPixel(0, 0), (std::array<int, 3>{137, 137, 137}));
}

}  // namespace
}  // namespace quorin::max::vfb
