// Pass sizing, regions, the size limits and the stop check of the render loop.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/error.h"
#include "render/pt/pass_plan.h"

namespace quorin {
namespace {

TEST(PassPlan, FirstPassesAfterAnIdleGap) {
    PassSizer sizer(8.2944, 1e9);  // no earlier submission
    EXPECT_NEAR(sizer.estimate(), 66.3552, 1e-9);
    bool cut = true;
    EXPECT_EQ(sizer.next(0, 1000, nullptr, cut), 1u);
    EXPECT_FALSE(cut);
    sizer.record(1, false, 6.0);
    EXPECT_EQ(sizer.next(1, 1000, nullptr, cut), 2u);  // min(floor(45 / 6), 2 x 1)

    EXPECT_EQ(PassSizer(0.001, 0.0).next(0, 100000, nullptr, cut), 45000u);
    EXPECT_EQ(PassSizer(0.001, 501.0).next(0, 100000, nullptr, cut), 5625u);
}

TEST(PassPlan, AnUnknownCostStartsWithOneSampleAndGrowsFromTheMeasurement) {
    for (double idleMs : {0.0, 1e9}) {
        PassSizer sizer(kCostUnknown, idleMs);
        bool cut = true;
        EXPECT_EQ(sizer.next(0, 1u << 20, nullptr, cut), 1u);
        EXPECT_FALSE(cut);
        sizer.record(1, false, 0.01);  // cheap: the doubling limit rules
        EXPECT_EQ(sizer.next(1, 1u << 20, nullptr, cut), 2u);
        sizer.record(2, false, 60.0);  // 30 ms a sample: one sample, never none
        EXPECT_EQ(sizer.next(3, 1u << 20, nullptr, cut), 1u);
    }
}

TEST(PassPlan, TimedPassesStartWithOneSampleUntilTheCostIsMeasured) {
    // Before any pass has measured the cost, a guess could overrun the backstop: one sample.
    EXPECT_EQ(timedPassSpp(12.0, kCostUnknown, 0.0, 0, 1000), 1u);
    EXPECT_EQ(timedPassSpp(12.0, kCostUnknown, 1e9, 500, 1000), 1u);
    const struct {
        double budget, msPerSpp, idleMs;
        uint32_t previous, left, expected;
    } cases[] = {
        {12.0, 0.1, 0.0, 0, 1000, 108},   // floor(12 x 0.9 / 0.1)
        {12.0, 0.1, 0.0, 20, 1000, 40},   // at most twice the previous pass
        {12.0, 0.1, 600.0, 0, 1000, 13},  // after an idle gap the cost counts eight times
        {40.0, 1e-6, 0.0, 0, 1u << 30, kMaxPassSpp},
        {12.0, 100.0, 0.0, 4, 1000, 1},  // never none
        {12.0, 0.1, 0.0, 0, 7, 7},       // never beyond the target
        {12.0, 0.1, 0.0, 0, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(timedPassSpp(c.budget, c.msPerSpp, c.idleMs, c.previous, c.left), c.expected)
            << c.budget << " " << c.msPerSpp << " " << c.idleMs << " " << c.previous;
    EXPECT_EQ(timedPassBudget(0.0), 50.0);
    EXPECT_EQ(timedPassBudget(12.0), 12.0);
    EXPECT_EQ(timedPassBudget(50.0), 50.0);
    EXPECT_EQ(timedPassBudget(51.0), 50.0);
}

TEST(PassPlan, PassesGrowAtMostTwofoldAndStopAtTheTotal) {
    PassSizer sizer(1e-9, 0.0);  // very cheap samples
    bool cut = false;
    EXPECT_EQ(sizer.next(0, 1u << 20, nullptr, cut), kMaxPassSpp);
    sizer.record(100, false, 0.001);
    EXPECT_EQ(sizer.next(100, 1u << 20, nullptr, cut), 200u);
    EXPECT_EQ(sizer.next(100, 150, nullptr, cut), 50u);
}

// The passes of a whole render whose samples cost msPerSpp each, as the render loop plans them.
std::vector<uint32_t> planOf(uint32_t total, double msPerSpp) {
    PassSizer sizer(kCostUnknown, 0.0);
    std::vector<uint32_t> passes;
    bool cut = false;
    for (uint32_t done = 0; done < total;) {
        const uint32_t n = sizer.next(done, total, nullptr, cut);
        passes.push_back(n);
        sizer.record(n, cut, n * msPerSpp);
        done += n;
    }
    return passes;
}

TEST(PassPlan, ARenderEndsWithoutATailPassOfAFewSamples) {
    // Cheap samples: the twofold limit sizes the passes. Doubling alone would end 16 samples on
    // 1 + 2 + 4 + 8 + 1 and 64 on 1 + 2 + ... + 32 + 1.
    EXPECT_EQ(planOf(16, 1e-4), (std::vector<uint32_t>{1, 2, 4, 5, 4}));
    EXPECT_EQ(planOf(64, 1e-4), (std::vector<uint32_t>{1, 2, 4, 8, 16, 17, 16}));
    EXPECT_EQ(planOf(17, 1e-4), (std::vector<uint32_t>{1, 2, 4, 5, 5}));
    EXPECT_EQ(planOf(100, 1e-4), (std::vector<uint32_t>{1, 2, 4, 8, 16, 32, 37}));
    EXPECT_EQ(planOf(1, 1e-4), (std::vector<uint32_t>{1}));
    EXPECT_EQ(planOf(2, 1e-4), (std::vector<uint32_t>{1, 1}));
    // Dear samples: the GPU time target sizes them (45 ms at 4.5 ms a sample is 10).
    EXPECT_EQ(planOf(45, 4.5), (std::vector<uint32_t>{1, 2, 4, 8, 10, 10, 10}));
    EXPECT_EQ(planOf(36, 4.5), (std::vector<uint32_t>{1, 2, 4, 8, 10, 6, 5}));

    // Every total, cheap or dear: one sample first, at most twice the pass before and within
    // the target, no pass after the first under half the one before, and no more passes than
    // doubling up to the limit takes.
    for (const double msPerSpp : {1e-4, 0.9, 4.5}) {
        const uint32_t fit = uint32_t(kPassTargetMs / msPerSpp);
        for (uint32_t total = 1; total <= 600; ++total) {
            SCOPED_TRACE(::testing::Message() << total << " samples at " << msPerSpp << " ms");
            const std::vector<uint32_t> plan = planOf(total, msPerSpp);
            EXPECT_EQ(plan.front(), 1u);
            size_t plainPasses = 0;
            for (uint32_t done = 0, n = 1; done < total; done += n, n = std::min(2 * n, fit), ++plainPasses)
                n = std::min(n, total - done);
            EXPECT_LE(plan.size(), plainPasses);
            for (size_t i = 1; i < plan.size(); ++i) {
                EXPECT_LE(plan[i], 2 * plan[i - 1]);
                EXPECT_LE(plan[i], fit);
                EXPECT_GE(2 * plan[i], plan[i - 1]);
            }
        }
    }
}

TEST(PassPlan, TheLastTwoPassesShareARemainderTooSmallForAPassOfItsOwn) {
    const struct {
        uint32_t n, left, expected;
    } cases[] = {
        {8, 9, 5},     // 8 + 1 becomes 5 + 4
        {32, 33, 17},  // 32 + 1 becomes 17 + 16
        {8, 11, 6},    // a tail of 3 is under half of 8: 6 + 5
        {8, 12, 8},    // a tail of 4 is half: kept
        {8, 8, 8},     // the last pass
        {1, 2, 1},    {65536, 65537, 32769},
    };
    for (const auto& c : cases) EXPECT_EQ(withoutSmallTail(c.n, c.left), c.expected) << c.n << " of " << c.left;
    // The interactive passes of the render server follow the same rule: 108 fit the budget.
    EXPECT_EQ(timedPassSpp(12.0, 0.1, 0.0, 0, 120), 60u);
    EXPECT_EQ(timedPassSpp(12.0, 0.1, 0.0, 0, 200), 108u);
}

TEST(PassPlan, CheckpointsCutPassesAndACutPassDoesNotShrinkTheNextLimit) {
    PassSizer sizer(1e-9, 0.0);
    sizer.record(40, false, 1e-6);
    bool cut = false;
    auto checkpoint = [](uint32_t done) { return done < 64 ? 64u : 80u; };
    EXPECT_EQ(sizer.next(60, 1000, checkpoint, cut), 4u);
    EXPECT_TRUE(cut);
    sizer.record(4, true, 1e-6);
    EXPECT_EQ(sizer.next(
                  64, 1000, [](uint32_t) { return 2000u; }, cut),
              80u);  // 2 x max(40, 4)
    EXPECT_FALSE(cut);
}

TEST(PassPlan, RegionsOutsideOrEmptyMeanTheWholeFrame) {
    struct Case {
        uint32_t x0, y0, x1, y1;
        uint32_t x, y, w, h;
        bool whole;
    } cases[] = {
        {0, 0, 0, 0, 0, 0, 64, 32, true},     {10, 4, 20, 8, 10, 4, 10, 4, false},
        {0, 0, 65, 32, 0, 0, 64, 32, true},    // x1 beyond the width
        {10, 10, 10, 20, 0, 0, 64, 32, true},  // empty width
        {0, 0, 64, 32, 0, 0, 64, 32, true},
    };
    for (const Case& c : cases) {
        PtRenderParams p;
        p.width = 64;
        p.height = 32;
        p.regionX0 = c.x0;
        p.regionY0 = c.y0;
        p.regionX1 = c.x1;
        p.regionY1 = c.y1;
        RenderRegion r = resolveRegion(p);
        EXPECT_EQ(r.x, c.x);
        EXPECT_EQ(r.y, c.y);
        EXPECT_EQ(r.w, c.w);
        EXPECT_EQ(r.h, c.h);
        EXPECT_EQ(r.wholeFrame, c.whole);
    }
}

TEST(PassPlan, DepthClamps) {
    EXPECT_EQ(clampMaxDepth(0), 1u);
    EXPECT_EQ(clampMaxDepth(5000), 1024u);
    EXPECT_EQ(clampRrDepth(0), 1u);
    EXPECT_EQ(clampRrDepth(7), 7u);
}

TEST(PassPlan, BackstopMessage) {
    EXPECT_NO_THROW(checkPassBackstop(150.0));
    try {
        checkPassBackstop(151.25);
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "a pass took 151.2 ms on the GPU (TDR backstop 150 ms)");
    }
}

TEST(PassPlan, RenderSizeLimits) {
    DispatchLimits limits{65535ull * 1024, 65535ull * 1024, 1u << 30, 1ull << 31, "Stand-in"};
    EXPECT_NO_THROW(checkRenderSizeAgainst(1920, 1080, limits));
    EXPECT_THROW(checkRenderSizeAgainst(40000, 10, limits), Error);  // resolution range
    limits.maxInvocations = 1000;
    try {
        checkRenderSizeAgainst(100, 20, limits);
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(),
                     "render: 100x20 (2000 pixels) exceeds the single ray dispatch limit of Stand-in "
                     "(1000 invocations, 67107840x67107840); frames this large are rendered in "
                     "tiles from M3");
    }
    limits.maxInvocations = 1u << 30;
    limits.maxStorageBufferRange = 1u << 20;
    try {
        checkRenderSizeAgainst(1024, 1024, limits);
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(),
                     "render: 1024x1024 needs a 0.0 GiB accumulation buffer, over the device storage "
                     "buffer limit of 0.0 GiB on Stand-in; frames this large are rendered in tiles "
                     "from M3");
    }
}

TEST(PassPlan, DroppedSamplesCountOnlyForWholeFrames) {
    std::vector<float> img = {0, 0, 0, 8, 1, 1, 1, 6, 2, 2, 2, 7.6f};
    std::vector<float> copy = img;
    EXPECT_EQ(finishAccumulatedImage(img.data(), 3, 8, true), 2u + 0u);  // lround(0.4) = 0
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(img[4 * i + 3], 1.0f);
    EXPECT_EQ(finishAccumulatedImage(copy.data(), 3, 8, false), 0u);
}

TEST(PassPlan, StopCheckOrderUserThenTime) {
    PtRenderParams p;
    p.spp = 100;
    EXPECT_FALSE(RenderStopCheck::needed(p));
    p.timeLimitMs = 1.0;
    EXPECT_TRUE(RenderStopCheck::needed(p));
    {
        RenderStopCheck check(p, steadyNowMs() - 10.0);  // the limit has passed
        EXPECT_FALSE(check(10, 1));
        EXPECT_EQ(check.reason(), kStopTime);
    }
    {
        RenderStopCheck check(p, steadyNowMs() - 10.0);
        EXPECT_TRUE(check(100, 3));  // all samples done: not a time stop
        EXPECT_EQ(check.reason(), kStopNone);
    }
    p.onPass = [](uint32_t done, uint32_t) { return done < 20; };
    RenderStopCheck check(p, steadyNowMs() - 10.0);
    EXPECT_FALSE(check(20, 2));
    EXPECT_EQ(check.reason(), kStopUser);  // the user wins over the time limit
    EXPECT_STREQ(stopReasonName(kStopUser), "user");
    EXPECT_STREQ(stopReasonName(9), "user");
    EXPECT_STREQ(stopReasonName(kStopSamples), "samples");
}

}  // namespace
}  // namespace quorin
