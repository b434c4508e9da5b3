// The frame-buffer window's state: frames and regions, the status line, exposure, read-outs,
// paint lag and snapshots.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>

#include "common/utf8.h"
#include "max/tests/vfb_fixture.h"

namespace quorin::max::vfb {
namespace {

// Feeds frames, states, exposures and snapshots into the window's shared state and reads the
// results back through vfbState(), the status text, the read-out calls and single pixels. State
// carries over from one submit to the next inside a case, so the order of the calls is part of
// what is checked; tables that need a fresh start reset it for each row. Cases that look at
// controls or paints create the window first, and the others run on the state alone. NaN stands in
// for bad input to the exposure, the wipe and the pixels.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

VfbFrameInfo regionInfo(bool active, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    VfbFrameInfo info;
    info.regionActive = active;
    info.regionX0 = x0;
    info.regionY0 = y0;
    info.regionX1 = x1;
    info.regionY1 = y1;
    return info;
}

// The pixel buffer is real in the second and third call, so the zero width or height alone must be
// what rejects the frame.
TEST_F(VfbTest, AFrameWithoutPixelsOrSizeChangesNothing) {
    const std::vector<float> pixels = solid(2, 2, 1, 1, 1);
    submitVfbFrame(nullptr, 2, 2, {});
    submitVfbFrame(pixels.data(), 0, 2, {});
    submitVfbFrame(pixels.data(), 2, 0, {});
    EXPECT_EQ(vfbFrameCount(), 0u);
    EXPECT_FALSE(vfbState().image);
    EXPECT_EQ(vfbStateText(), L"Quorin 0.6.2 - Start IPR or Render");
}

// The first frame is always 8x6 of value 0.1 and the second is all 0.9, so a pixel's value tells
// which frame it came from.
struct RegionCase {
    const char* name;
    uint32_t width, height;  // of the second frame
    VfbFrameInfo second;
    bool regionKept;  // only the region comes from the second frame
};

TEST_F(VfbTest, ARegionFrameReplacesOnlyItsRegionWhenItFitsTheCurrentImage) {
    // x1 and y1 are exclusive: region 2,1 - 5,4 covers columns 2 to 4 and rows 1 to 3, so pixel
    // (4, 3) is inside while (5, 1) and (2, 4) are just outside. A region that is empty, passes
    // the edge (x1 9 on width 8) or comes with another frame size is not an error; the frame then
    // replaces the whole image.
    const RegionCase cases[] = {
        {"a region of the same size", 8, 6, regionInfo(true, 2, 1, 5, 4), true},
        {"a region whose x1 passes the width", 8, 6, regionInfo(true, 2, 1, 9, 4), false},
        {"an empty region", 8, 6, regionInfo(true, 4, 1, 4, 4), false},
        {"a region frame of another size", 10, 6, regionInfo(true, 2, 1, 5, 4), false},
        {"a frame that is no region", 8, 6, regionInfo(false, 2, 1, 5, 4), false},
    };
    for (const RegionCase& c : cases) {
        resetVfbState();
        submit(solid(8, 6, 0.1f, 0.1f, 0.1f), 8, 6);
        submit(solid(c.width, c.height, 0.9f, 0.9f, 0.9f), c.width, c.height, c.second);
        // The two inside pixels read 0.9 in every row, as a whole frame covers them too; only the
        // three outside pixels tell a region from a whole frame.
        EXPECT_FLOAT_EQ(floatPixel(2, 1)[0], 0.9f) << c.name << ": inside the region";
        EXPECT_FLOAT_EQ(floatPixel(4, 3)[0], 0.9f) << c.name << ": inside the region";
        EXPECT_FLOAT_EQ(floatPixel(0, 0)[0], c.regionKept ? 0.1f : 0.9f) << c.name << ": outside the region";
        EXPECT_FLOAT_EQ(floatPixel(5, 1)[0], c.regionKept ? 0.1f : 0.9f) << c.name << ": right of the region";
        EXPECT_FLOAT_EQ(floatPixel(2, 4)[0], c.regionKept ? 0.1f : 0.9f) << c.name << ": below the region";
    }
}

// The region of a frame is the frame's own: a region frame after a whole one is a region, a
// whole frame after a region frame is whole.
TEST_F(VfbTest, RegionModeFollowsTheIncomingFrameNotThePreviousOne) {
    submit(solid(8, 6, 0.1f, 0.1f, 0.1f), 8, 6);
    // The region covers just the four pixels of the top left corner, so the opposite corner (7, 5)
    // must keep the first frame's 0.1.
    submit(solid(8, 6, 0.5f, 0.5f, 0.5f), 8, 6, regionInfo(true, 0, 0, 2, 2));
    EXPECT_FLOAT_EQ(floatPixel(1, 1)[0], 0.5f);
    EXPECT_FLOAT_EQ(floatPixel(7, 5)[0], 0.1f) << "the first region frame is taken as a region";
    submit(solid(8, 6, 0.9f, 0.9f, 0.9f), 8, 6);
    EXPECT_FLOAT_EQ(floatPixel(7, 5)[0], 0.9f) << "the whole frame after a region frame is taken whole";
    EXPECT_EQ(vfbStateText(), L"Final  Rendering   0.0 s   0 / 0 spp   8x6");
}

TEST_F(VfbTest, FramesAndStatesMakeTheStatusLine) {
    EXPECT_EQ(vfbStateText(), L"Quorin 0.6.2 - Start IPR or Render");
    // Parts of the line appear only when they have something to show: this frame has no noise,
    // region or exposure, so the line ends with the size. 1500 ms is shown as 1.5 s.
    VfbFrameInfo info;
    info.samples = 37;
    info.targetSamples = 256;
    info.elapsedMs = 1500;
    info.iprFrame = true;
    submit(solid(64, 32, 0.5f, 0.5f, 0.5f), 64, 32, info);
    EXPECT_EQ(vfbStateText(), L"IPR  Rendering   1.5 s   37 / 256 spp   64x32");

    // Every optional frame part is now filled in. The noise 0.01234 is cut to 0.0123, while the
    // threshold 0.02 gets no trailing zeros, and the region stands after the image size.
    info.noise = 0.01234f;
    info.noiseThreshold = 0.02f;
    info.converged = true;
    info.stopReason = 2;
    info.iprFrame = false;
    info.regionActive = true;
    info.regionX0 = 1;
    info.regionY0 = 2;
    info.regionX1 = 30;
    info.regionY1 = 20;
    submit(solid(64, 32, 0.5f, 0.5f, 0.5f), 64, 32, info);
    EXPECT_EQ(vfbStateText(),
              L"Final  Converged (noise threshold)   1.5 s   37 / 256 spp   noise 0.0123 (threshold 0.02)   64x32   "
              L"region 1,2 - 30,20");

    struct StateCase {
        int32_t code;
        uint32_t stopReason;
        const wchar_t* message;
        const wchar_t* expected;
    };
    // The stop reason is worded only in the converged state: stopped with reason 2 shows no
    // parentheses. Reason 0 leaves them out as well, while a code without a wording, such as 9,
    // leaves them empty. A message follows after a dash.
    const StateCase states[] = {
        {kVfbConverged, 0, L"", L"Final  Converged"},
        {kVfbConverged, 1, L"", L"Final  Converged (Max Samples)"},
        {kVfbConverged, 3, L"", L"Final  Converged (time limit)"},
        {kVfbConverged, 4, L"nothing renderable", L"Final  Converged (stopped) - nothing renderable"},
        {kVfbConverged, 9, L"", L"Final  Converged ()"},
        {kVfbStopped, 2, L"Stop IPR", L"Final  Stopped - Stop IPR"},
        {kVfbRendering, 0, L"starting", L"Final  Rendering - starting"},
        {kVfbIdle, 0, L"", L"Final  Idle"},
    };
    info = VfbFrameInfo{};
    // A default frame clears the noise and region of the frame before, so all rows share the same
    // tail of time, samples and size.
    submit(solid(4, 4, 0, 0, 0), 4, 4, info);
    for (const StateCase& c : states) {
        // setVfbState takes only a code and a message, so the reason is written straight into the
        // current frame before the call.
        vfbState().frame.stopReason = c.stopReason;
        setVfbState(c.code, c.message);
        EXPECT_EQ(vfbStateText(), std::wstring(c.expected) + L"   0.0 s   0 / 0 spp   4x4") << c.expected;
    }
    // A frame clears the message; converged shows Converged, the next frame Rendering again.
    info.converged = true;
    submit(solid(4, 4, 0, 0, 0), 4, 4, info);
    EXPECT_EQ(vfbStateText(), L"Final  Converged   0.0 s   0 / 0 spp   4x4");
    info.converged = false;
    submit(solid(4, 4, 0, 0, 0), 4, 4, info);
    EXPECT_EQ(vfbStateText(), L"Final  Rendering   0.0 s   0 / 0 spp   4x4");
    setVfbExposure(-1.25f);
    // The exposure part was absent at EV 0 and appears now. -1.25 lies exactly between two tenths
    // and is printed with the even digit, -1.2.
    EXPECT_EQ(vfbStateText(), L"Final  Rendering   0.0 s   0 / 0 spp   4x4   EV -1.2");
}

TEST_F(VfbTest, ExposureIsClampedAndConvertsOnlyWhenItChanges) {
    ASSERT_TRUE(createVfbWindow());
    const VfbState& s = vfbState();
    submit(solid(4, 4, 0.25f, 0.25f, 0.25f), 4, 4);
    struct ExposureCase {
        float ev;
        float stored;
        int trackbar;
        const wchar_t* label;
    };
    // The stored value is limited to -10 to 10 and NaN becomes 0, but the trackbar ends at 60
    // tenths, so EV 10 is stored whole while the bar stands at its end. The bar rounds halves away
    // from zero and the label does not: -3.25 gives position -33 but the text -3.2. 0.05f is
    // slightly above 0.05, hence the label +0.1.
    const ExposureCase cases[] = {
        {1.0f, 1.0f, 10, L"EV +1.0"},      {kNaN, 0.0f, 0, L"EV +0.0"},   {12.0f, 10.0f, 60, L"EV +10.0"},
        {-3.25f, -3.25f, -33, L"EV -3.2"}, {0.05f, 0.05f, 1, L"EV +0.1"}, {-11.0f, -10.0f, -60, L"EV -10.0"},
    };
    for (const ExposureCase& c : cases) {
        setVfbExposure(c.ev);
        EXPECT_EQ(vfbExposure(), c.stored) << c.ev;
        EXPECT_EQ(ui::trackbarPosition(s.exposureBar), c.trackbar) << c.ev;
        EXPECT_EQ(ui::windowText(s.exposureLabel), c.label) << c.ev;
    }
    setVfbExposure(1.0f);
    // One EV doubles the light: 0.25 becomes 0.5, which the sRGB curve turns into about 0.735, or
    // 188 of 255.
    EXPECT_EQ(displayPixel(0, 0), (std::array<int, 3>{188, 188, 188})) << "EV +1 on 0.25";
    const ByteBuffer converted = s.display;
    setVfbExposure(1.0f);
    EXPECT_TRUE(s.display.sameAs(converted)) << "the same exposure again converts nothing";

    // The trackbar moved by the user sets tenths of an EV.
    ui::showWindow(vfbWindow(), ui::SW_SHOWNOACTIVATE);
    ASSERT_TRUE(ui::dragTrackbar(s.exposureBar, -7));
    EXPECT_FLOAT_EQ(vfbExposure(), -0.7f);
}

TEST_F(VfbTest, ReadOutsGiveTheShownFrame) {
    VfbFrameInfo info;
    info.samples = 12;
    info.noise = 0.5f;
    info.stopReason = 3;
    info.elapsedMs = 2500;
    // Each pixel holds its own column, row and 1, so the means below can be worked out by hand.
    auto pixels = image(4, 2, [](uint32_t x, uint32_t y) { return std::array<float, 3>{float(x), float(y), 1.0f}; });
    pixels[0] = kNaN;  // pixel (0, 0)
    submit(pixels, 4, 2, info);
    EXPECT_EQ(vfbSpp(), 12u);
    EXPECT_EQ(vfbNoise(), 0.5f);
    EXPECT_EQ(vfbStopReason(), 3u);
    EXPECT_EQ(vfbElapsedMs(), 2500.0);
    EXPECT_EQ(vfbFrameCount(), 1u);

    struct MeanCase {
        int32_t x0, y0, x1, y1;
        std::optional<std::array<double, 3>> expected;
    };
    // A NaN in one channel drops the whole pixel. Seven of eight remain: the columns add up to 12
    // and the rows to 4, giving 12/7, 4/7 and 1; dropping only the red value would make green 4/8.
    // The second row covers columns 1 and 2 of row 0, as x1 and y1 are exclusive. With no usable
    // pixel the result is empty, not zero.
    const MeanCase cases[] = {
        {0, 0, 0, 0, std::array<double, 3>{12.0 / 7, 4.0 / 7, 1}},  // x1 <= x0: the whole image, NaN left out
        {1, 0, 3, 1, std::array<double, 3>{1.5, 0, 1}},
        {-5, -5, 100, 100, std::array<double, 3>{12.0 / 7, 4.0 / 7, 1}},  // clamped to the image
        {0, 0, 1, 1, std::nullopt},                                       // only the NaN pixel
        {9, 9, 12, 12, std::nullopt},                                     // outside
    };
    for (const MeanCase& c : cases) {
        const auto mean = vfbMeanRgb(c.x0, c.y0, c.x1, c.y1);
        ASSERT_EQ(mean.has_value(), c.expected.has_value()) << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1;
        if (!mean) continue;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR((*mean)[i], (*c.expected)[i], 1e-9);
    }
}

TEST_F(VfbTest, PaintLagIsCollectedPerPaintOfANewFrameAndResetOnRequest) {
    ASSERT_TRUE(createVfbWindow());
    ui::showWindow(vfbWindow(), ui::SW_SHOWNOACTIVATE);
    ui::pump();
    EXPECT_EQ(vfbPaintLag(false).count, 0u) << "a paint without a new frame adds nothing";
    for (int i = 0; i < 3; ++i) {
        submit(solid(8, 8, 1, 1, 1), 8, 8);
        // The loop runs after each submit so that every frame gets its own paint; the count of 3
        // below depends on it.
        ui::pump();
    }
    // The reset takes effect after the read: this call still returns the three paints, and the
    // next one finds none.
    const PaintLag lag = vfbPaintLag(true);
    EXPECT_EQ(lag.count, 3u);
    EXPECT_GE(lag.largestMs, lag.meanMs);
    EXPECT_GT(lag.meanMs, 0.0);
    EXPECT_EQ(vfbPaintLag(false).count, 0u);
}

TEST_F(VfbTest, AnEmptySnapshotLabelNamesTheRenderTheSamplesAndTheTime) {
    EXPECT_EQ(takeVfbSnapshot(L""), 0u) << "no image, no snapshot";
    VfbFrameInfo info;
    info.samples = 37;
    info.iprFrame = true;
    submit(solid(4, 4, 1, 1, 1), 4, 4, info);
    // The return value is the number of snapshots held, not the index of the new one, which is one
    // less.
    EXPECT_EQ(takeVfbSnapshot(L""), 1u);
    info.iprFrame = false;
    submit(solid(4, 4, 1, 1, 1), 4, 4, info);
    EXPECT_EQ(takeVfbSnapshot(L"mine"), 2u);
    EXPECT_EQ(takeVfbSnapshot(L""), 3u);
    const auto& snapshots = vfbState().snapshots;
    // The time of day differs between runs, so the label is matched by pattern.
    EXPECT_TRUE(std::regex_match(toUtf8(snapshots[0].label), std::regex("IPR 37 spp [0-2][0-9]:[0-5][0-9]:[0-6][0-9]")))
        << toUtf8(snapshots[0].label);
    EXPECT_EQ(snapshots[1].label, L"mine");
    EXPECT_TRUE(std::regex_match(toUtf8(snapshots[2].label), std::regex("Final 37 spp ..:..:..")));
    EXPECT_TRUE(snapshots[1].floats.sameAs(snapshots[2].floats)) << "snapshots share the image, no copy";
}

TEST_F(VfbTest, TheHistoryKeeps24AndDroppingTheComparedSnapshotEndsTheCompare) {
    ASSERT_TRUE(createVfbWindow());
    submit(solid(4, 4, 1, 1, 1), 4, 4);
    for (int i = 1; i <= 24; ++i) takeVfbSnapshot(L"s" + std::to_wstring(i));
    EXPECT_EQ(traceLog().find("oldest dropped"), std::string::npos);
    // Index 0 is the oldest snapshot, s1, the one the next snapshot pushes out.
    ASSERT_TRUE(setVfbCompare(0));
    EXPECT_TRUE(ui::isChecked(vfbState().compareButton));

    EXPECT_EQ(takeVfbSnapshot(L"s25"), 24u);
    EXPECT_EQ(vfbState().snapshots.front().label, L"s2");
    EXPECT_EQ(vfbState().snapshots.back().label, L"s25");
    EXPECT_EQ(vfbState().compareIndex, -1) << "the compared snapshot was dropped";
    EXPECT_NE(traceLog().find("vfb: snapshot (oldest dropped: count / 2 GiB cap)"), std::string::npos);

    // The list now starts with s2, so index 5 is s7. Taking s26 drops s2 and moves s7 to index 4;
    // keeping 5 would silently compare with s8.
    ASSERT_TRUE(setVfbCompare(5));
    takeVfbSnapshot(L"s26");
    EXPECT_EQ(vfbState().compareIndex, 4) << "the compare follows its snapshot down";
    const std::vector<std::wstring> items = ui::comboItems(vfbState().snapshotList);
    ASSERT_EQ(items.size(), 24u);
    // The number before the colon is the present position counted from 1, so it changes when older
    // entries drop out, while the label stays.
    EXPECT_EQ(items[0], L"1: s3");
    EXPECT_EQ(ui::comboSelection(vfbState().snapshotList), 4);
}

TEST_F(VfbTest, CompareAcceptsOnlyASnapshotOfTheImagesSize) {
    submit(solid(4, 4, 1, 1, 1), 4, 4);
    takeVfbSnapshot(L"small");
    submit(solid(8, 4, 1, 1, 1), 8, 4);
    takeVfbSnapshot(L"wide");
    struct CompareCase {
        int32_t index;
        bool accepted;
        int32_t stored;
    };
    // The image is 8x4, so only index 1 matches. A refused index, whether of the wrong size (0) or
    // past the end (2), also ends the compare that was running. A negative index is accepted and
    // stored as given, -5 and not -1.
    const CompareCase cases[] = {{1, true, 1}, {0, false, -1}, {2, false, -1}, {-5, true, -5}, {1, true, 1}};
    for (const CompareCase& c : cases) {
        EXPECT_EQ(setVfbCompare(c.index), c.accepted) << c.index;
        EXPECT_EQ(vfbState().compareIndex, c.stored) << c.index;
    }
    // A frame of another size ends a compare whose snapshot does not match it.
    submit(solid(4, 4, 1, 1, 1), 4, 4);
    EXPECT_EQ(vfbState().compareIndex, -1);

    struct WipeCase {
        float given, stored;
    };
    // The wipe is a fraction of the image width kept within 0 to 1; NaN falls back to the middle.
    for (const WipeCase& c : {WipeCase{0.25f, 0.25f}, WipeCase{kNaN, 0.5f}, WipeCase{-1, 0}, WipeCase{7, 1}}) {
        setVfbWipe(c.given);
        EXPECT_EQ(vfbState().wipe, c.stored);
    }
}

TEST_F(VfbTest, AComparedSnapshotIsConvertedAgainWithTheCurrentExposure) {
    submit(solid(4, 4, 0.25f, 0.25f, 0.25f), 4, 4);
    takeVfbSnapshot(L"b");
    setVfbExposure(1.0f);
    // The multiplier is 2 to the power of the EV. An exposure change leaves the stored snapshots
    // alone, so this one still has 1 from EV 0 until a compare needs it.
    EXPECT_EQ(vfbState().snapshots[0].displayMultiplier, 1.0f) << "made before the exposure changed";
    ASSERT_TRUE(setVfbCompare(0));
    const VfbSnapshot& b = vfbState().snapshots[0];
    EXPECT_EQ(b.displayMultiplier, 2.0f);
    // The same value as a live pixel of 0.25 at EV +1, so both sides of a compare match. The image
    // is grey, so the byte order does not matter here.
    EXPECT_EQ(b.display.data()[2], 188);
}

}  // namespace
}  // namespace quorin::max::vfb
