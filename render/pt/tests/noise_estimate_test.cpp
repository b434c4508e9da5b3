// Checkpoints, the percentile noise metric and the order of the render's stop checks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "render/pt/noise_estimate.h"

namespace quorin {
namespace {

TEST(NoiseCheckpoints, SequenceFromTheStart) {
    // The count doubles up to 64, then grows by a quarter and is rounded up to a multiple of 16:
    // 80 x 1.25 = 100 becomes 112, and 112 x 1.25 = 140 becomes 144.
    const uint32_t expected[] = {16,  32,  64,  80,  112,  144,  192,  240,  304,  384,
                                 480, 608, 768, 960, 1200, 1504, 1888, 2368, 2960, 3712};
    uint32_t n = 0;
    for (uint32_t value : expected) {
        n = nextNoiseCheckpoint(n);
        EXPECT_EQ(n, value);
    }
}

TEST(NoiseCheckpoints, SmallestCheckpointAboveN) {
    const struct {
        uint32_t n, next;
    } cases[] = {
        {0, 16}, {15, 16}, {16, 32}, {31, 32}, {32, 64}, {63, 64}, {64, 80}, {79, 80}, {80, 112}, {111, 112},
    };
    // The input need not be a checkpoint itself, and the result is strictly larger: 16 gives 32,
    // not 16.
    for (const auto& c : cases) EXPECT_EQ(nextNoiseCheckpoint(c.n), c.next) << "n = " << c.n;
}

TEST(NoiseCheckpoints, TheSequenceEndsAtItsFirstValueFrom2To30) {
    uint32_t n = 0, previous = 0, steps = 0;
    // The step limit makes a sequence that stops growing fail the test instead of hanging it.
    while (n < kLastNoiseCheckpoint && steps < 1000) {
        previous = n;
        n = nextNoiseCheckpoint(n);
        ++steps;
    }
    EXPECT_EQ(n, 1245936512u);
    EXPECT_LT(previous, 1u << 30);
    EXPECT_EQ(nextNoiseCheckpoint(previous), kLastNoiseCheckpoint);
    // From the last checkpoint on, the result is no longer above the input, so a loop that waits
    // for a larger value would not end.
    EXPECT_EQ(nextNoiseCheckpoint(kLastNoiseCheckpoint), kLastNoiseCheckpoint);
    EXPECT_EQ(nextNoiseCheckpoint(0xFFFFFFFFu), kLastNoiseCheckpoint);
}

// Records of `count` blocks: error x, one bright pixel of luminance 1 (log 0) each.
std::vector<float> blocks(const std::vector<float>& errors) {
    std::vector<float> r;
    for (float x : errors) r.insert(r.end(), {x, 1.0f, 0.0f, 0.0f});
    return r;
}

TEST(NoiseMetric, RegionBlocksAreRoundedUp) {
    EXPECT_EQ(noiseBlocks(20), 2u);
    EXPECT_EQ(noiseBlocks(16), 1u);
    EXPECT_EQ(noiseBlocks(1), 1u);
    // Adding 15 before dividing by 16 would wrap around in 32 bits and give 0 blocks; the right
    // answer is 2^28.
    EXPECT_EQ(noiseBlocks(0xFFFFFFFFu), 268435456u);
}

TEST(NoiseMetric, PercentilesOfOneHundredBlocks) {
    std::vector<float> errors;
    // Descending input shows that the percentiles do not depend on block order, while blockValues
    // keeps it: its first entry is still 0.99.
    for (int i = 0; i < 100; ++i) errors.push_back(float(99 - i) / 100.0f);  // 0.00 .. 0.99, reversed
    const NoiseEstimate e = summarizeNoiseBlocks(blocks(errors).data(), 10, 10);
    EXPECT_EQ(e.blocksX, 10u);
    EXPECT_EQ(e.blocksY, 10u);
    EXPECT_DOUBLE_EQ(e.key, 1.0);
    EXPECT_NEAR(e.p50, 0.50, 1e-6);  // position floor(0.5 x 99 + 0.5) = 50
    EXPECT_NEAR(e.p90, 0.89, 1e-6);  // position 89
    // floor(0.99 x 99 + 0.5) = floor(98.51) = 98. The metric is this percentile and not the
    // maximum, so a single worst block cannot hold up the stop.
    EXPECT_NEAR(e.p99, 0.98, 1e-6);  // position 98
    EXPECT_NEAR(e.max, 0.99, 1e-6);
    EXPECT_NEAR(e.metric, 0.98, 1e-6);
    EXPECT_NEAR(e.mean, 0.495, 1e-6);
    EXPECT_EQ(e.blocksWithoutEstimate, 0u);
    ASSERT_EQ(e.blockValues.size(), 100u);
    EXPECT_FLOAT_EQ(e.blockValues[0], 0.99f);
}

TEST(NoiseMetric, BlocksWithoutEstimateAtTheTopPercentile) {
    std::vector<float> errors(100, 0.25f);
    // A block without estimate ranks above all finite ones, so it takes position 99 and becomes
    // the maximum, while the 99th percentile reads position 98. The mean leaves it out and stays
    // 0.25.
    errors[7] = -1.0f;  // one block without estimate: the 99th percentile is still finite
    NoiseEstimate one = summarizeNoiseBlocks(blocks(errors).data(), 100, 1);
    EXPECT_EQ(one.blocksWithoutEstimate, 1u);
    EXPECT_NEAR(one.metric, 0.25, 1e-7);
    EXPECT_EQ(one.max, kNoNoiseEstimate);
    EXPECT_FLOAT_EQ(one.blockValues[7], -1.0f);
    EXPECT_NEAR(one.mean, 0.25, 1e-7);

    // Two such blocks fill positions 98 and 99, so the percentile itself has no estimate and the
    // metric becomes -1.
    errors[50] = std::numeric_limits<float>::quiet_NaN();  // not finite: no estimate either
    NoiseEstimate two = summarizeNoiseBlocks(blocks(errors).data(), 100, 1);
    EXPECT_EQ(two.blocksWithoutEstimate, 2u);
    EXPECT_EQ(two.p99, kNoNoiseEstimate);
    EXPECT_EQ(two.metric, -1.0);
}

TEST(NoiseMetric, NoBlockWithAnEstimate) {
    const NoiseEstimate e = summarizeNoiseBlocks(blocks({-1.0f, -1.0f, -1.0f, -1.0f}).data(), 2, 2);
    EXPECT_EQ(e.blocksWithoutEstimate, 4u);
    // With nothing to average, the mean is reported as -1 and not as 0 / 0.
    EXPECT_EQ(e.mean, -1.0);
    EXPECT_EQ(e.metric, -1.0);
    // Zero blocks must work without reading the pointer.
    const NoiseEstimate none = summarizeNoiseBlocks(nullptr, 0, 0);
    EXPECT_EQ(none.metric, -1.0);
}

TEST(NoiseMetric, ExposureKeyScalesTheBlockValues) {
    // Two blocks, 4 bright pixels each of luminance 4: key = exp(8 ln 4 / 8) = 4, values / 2.
    const float ln4 = std::log(4.0f);
    const std::vector<float> records = {0.2f, 4.0f, 0.0f, 4 * ln4, 0.6f, 4.0f, 0.0f, 4 * ln4};
    const NoiseEstimate e = summarizeNoiseBlocks(records.data(), 2, 1);
    EXPECT_NEAR(e.key, 4.0, 1e-5);
    EXPECT_NEAR(e.blockValues[0], 0.1, 1e-6);
    // Of two blocks the metric takes position floor(0.99 x 1 + 0.5) = 1, the larger value: 0.6 / 2
    // = 0.3.
    EXPECT_NEAR(e.metric, 0.3, 1e-6);
    // Nothing bright: the key stays 1.
    const std::vector<float> dark = {0.2f, 0.0f, 0.0f, 0.0f};
    // A bright pixel count of 0 would otherwise make the mean logarithm 0 / 0.
    EXPECT_DOUBLE_EQ(summarizeNoiseBlocks(dark.data(), 1, 1).key, 1.0);
}

struct StopFixture {
    PtRenderParams params;
    std::vector<uint32_t> estimatedAt;
    double metric = 0.5;

    StopFixture() {
        params.spp = 100;
        params.noiseThreshold = 0.1f;
    }
    AdaptiveStopCheck check(double startMs) {
        // The callback captures this, so it reads metric when the estimate runs, and the fixture
        // must outlive the check.
        return AdaptiveStopCheck(params, startMs, [this] {
            NoiseEstimate e;
            e.metric = metric;
            e.gpuMs = 0.5;
            return e;
        });
    }
};

TEST(AdaptiveStop, EstimatesOnlyAtCheckpointsBelowTheSampleCount) {
    StopFixture f;
    AdaptiveStopCheck stop = f.check(steadyNowMs());
    uint32_t passes = 0;
    // 8 comes before the first checkpoint, 20 lies between 16 and 32, and 96 and 100 lie between
    // 80 and 112, so none of them triggers an estimate. The other four cost 4 x 0.5 = 2 ms.
    for (uint32_t done : {8u, 16u, 20u, 32u, 64u, 80u, 96u, 100u}) {
        EXPECT_TRUE(stop(done, ++passes));
    }
    EXPECT_EQ(stop.estimates(), 4u);  // 16, 32, 64, 80
    EXPECT_DOUBLE_EQ(stop.estimateGpuMs(), 2.0);
    EXPECT_DOUBLE_EQ(stop.lastMetric(), 0.5);
    EXPECT_EQ(stop.reason(), kStopNone);
    const auto checkpoints = AdaptiveStopCheck::checkpoints(f.params);
    ASSERT_TRUE(bool(checkpoints));
    EXPECT_EQ(checkpoints(64), 80u);
    // Without a threshold there is nothing to estimate for, and the returned function is empty.
    f.params.noiseThreshold = 0;
    EXPECT_FALSE(bool(AdaptiveStopCheck::checkpoints(f.params)));
}

TEST(AdaptiveStop, MetricAtTheThresholdStopsButNoEstimateNeverDoes) {
    StopFixture f;
    // -1 is numerically below the threshold of 0.1, so a plain comparison would stop the render
    // with no estimate at all.
    f.metric = -1.0;
    AdaptiveStopCheck none = f.check(steadyNowMs());
    EXPECT_TRUE(none(16, 1));
    // Widening the float gives exactly the threshold; the double literal 0.1 would be slightly
    // smaller and miss the case of equality.
    f.metric = double(f.params.noiseThreshold);
    AdaptiveStopCheck equal = f.check(steadyNowMs());
    EXPECT_FALSE(equal(16, 1));
    EXPECT_EQ(equal.reason(), kStopNoise);
}

TEST(AdaptiveStop, UserWinsOverTimeAndTimeOverNoise) {
    StopFixture f;
    f.metric = 0.0;              // noise would stop
    f.params.timeLimitMs = 1.0;  // and so would time: the render began a second ago
    const double longAgo = steadyNowMs() - 1000.0;

    f.params.onPass = [](uint32_t, uint32_t) { return false; };
    AdaptiveStopCheck user = f.check(longAgo);
    EXPECT_FALSE(user(16, 1));
    EXPECT_EQ(user.reason(), kStopUser);
    // No estimate ran, so the cheaper user and time checks come before the one that needs GPU
    // work.
    EXPECT_EQ(user.estimates(), 0u);

    f.params.onPass = [](uint32_t, uint32_t) { return true; };
    AdaptiveStopCheck time = f.check(longAgo);
    EXPECT_FALSE(time(16, 1));
    EXPECT_EQ(time.reason(), kStopTime);
    EXPECT_EQ(time.estimates(), 0u);

    f.params.timeLimitMs = 0;
    AdaptiveStopCheck noise = f.check(longAgo);
    EXPECT_FALSE(noise(16, 1));
    EXPECT_EQ(noise.reason(), kStopNoise);
    EXPECT_EQ(noise.estimates(), 1u);
}

TEST(AdaptiveStop, TimeDoesNotStopARenderThatHasAllItsSamples) {
    StopFixture f;
    f.params.noiseThreshold = 0;
    f.params.timeLimitMs = 1.0;
    AdaptiveStopCheck stop = f.check(steadyNowMs() - 1000.0);
    // All 100 samples are done, so the render counts as complete although its time is long over;
    // at 99 the same check stops it.
    EXPECT_TRUE(stop(100, 3));
    EXPECT_FALSE(stop(99, 3));
    EXPECT_EQ(stop.reason(), kStopTime);
}

}  // namespace
}  // namespace quorin
