// The path tracer's jobs besides rendering, on the software RTX stand-in: the adaptive stop of a
// render, the BSDF test table and the GGX energy tables built on the GPU.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/error.h"
#include "common/scene/material_block.h"
#include "common/test_fault.h"
#include "common/test_scenes/building_blocks.h"
#include "common/testing/error_of.h"
#include "render/gpu/tests/gpu_test_support.h"
#include "render/pt/ggx_lut.h"
#include "render/pt/path_tracer.h"

namespace quorin {
namespace {

using testing::errorOf;
using testing::LogCapture;

// A grey sphere in the white furnace: paths of several bounces make a noisy image.
Scene greyFurnace() {
    Material grey = makeDefaultMaterial();
    grey.id = 10;
    grey.name = "grey";
    grey.base_color = {0.5f, 0.5f, 0.5f};
    grey.specular_weight = 0;
    Scene s = makeFurnaceScene(grey, "sphere");
    return s;
}

PtRenderParams furnaceParams(uint32_t spp, float threshold) {
    PtRenderParams p;
    p.width = 24;
    p.height = 24;
    p.spp = spp;
    p.maxDepth = 8;
    p.rrDepth = 2;
    p.seed = 3;
    p.noiseThreshold = threshold;
    p.noiseLog = true;
    return p;
}

class PathTracerNoise : public testing::GpuTest {};

TEST_F(PathTracerNoise, FurnaceRenderStopsForNoiseBeforeItsSampleCount) {
    PathTracer pt;
    pt.load(ctx, greyFurnace(), false);
    LogCapture log;

    PtRenderStats stats;
    pt.render(furnaceParams(4096, 0.05f), &stats, false);
    EXPECT_EQ(stats.stopReason, kStopNoise);
    EXPECT_STREQ(stopReasonName(stats.stopReason), "noise");
    EXPECT_LT(stats.sppDone, 4096u);
    EXPECT_EQ(stats.sppDone, nextNoiseCheckpoint(stats.sppDone - 1));  // passes were cut there
    EXPECT_GE(stats.noiseMetric, 0.0);
    EXPECT_LE(stats.noiseMetric, 0.05);
    EXPECT_GE(stats.noiseEstimates, 1u);
    EXPECT_GT(stats.noiseGpuMs, 0.0);
    EXPECT_FALSE(stats.stoppedEarly);
    EXPECT_TRUE(log.containsPrefix("  noise @ 16 spp, "));
}

TEST_F(PathTracerNoise, UnreachedThresholdEstimatesAtEveryCheckpointAndOnceAtTheEnd) {
    PathTracer pt;
    pt.load(ctx, greyFurnace(), false);
    LogCapture log;

    PtRenderStats stats;
    pt.render(furnaceParams(100, 1e-9f), &stats, false);
    EXPECT_EQ(stats.stopReason, kStopSamples);
    EXPECT_EQ(stats.sppDone, 100u);
    EXPECT_EQ(stats.noiseEstimates, 4u);  // 16, 32, 64, 80
    for (uint32_t at : {16u, 32u, 64u, 80u})
        EXPECT_TRUE(log.containsPrefix("  noise @ " + std::to_string(at) + " spp, ")) << at;
    EXPECT_GT(stats.noiseMetric, 0.0);  // the estimate after the last pass
}

TEST_F(PathTracerNoise, EstimateOfASingleSampleHasNoBlockWithAnEstimate) {
    PathTracer pt;
    PtRenderParams p = furnaceParams(1, 0.0f);
    p.width = 20;  // 2 x 2 blocks, the right and lower ones partial
    p.height = 20;
    EXPECT_EQ(pt.estimateNoise(p).metric, -1.0);  // nothing loaded
    pt.load(ctx, greyFurnace(), false);
    p.noiseLog = true;  // fills the half buffer
    pt.render(p, nullptr, false);
    const NoiseEstimate e = pt.estimateNoise(p);
    EXPECT_EQ(e.blocksX, 2u);
    EXPECT_EQ(e.blocksY, 2u);
    EXPECT_EQ(e.blocksWithoutEstimate, 4u);
    EXPECT_EQ(e.metric, -1.0);
    EXPECT_GT(e.key, 0.0);

    p.spp = 8;
    pt.render(p, nullptr, false);
    const NoiseEstimate eight = pt.estimateNoise(p);
    EXPECT_EQ(eight.blocksWithoutEstimate, 0u);
    EXPECT_GT(eight.metric, 0.0);
    EXPECT_TRUE(std::isfinite(eight.metric));
}

class PathTracerBsdfTest : public testing::GpuTest {};

TEST_F(PathTracerBsdfTest, ModesOutsideOneToEightAndNoSceneAreRefused) {
    PathTracer pt;
    EXPECT_EQ(errorOf([&] { pt.bsdfTest(0, 4, 4, 16, nullptr); }), "bsdfTest: mode must be 1..8");
    EXPECT_EQ(errorOf([&] { pt.bsdfTest(9, 4, 4, 16, nullptr); }), "bsdfTest: mode must be 1..8");
    EXPECT_EQ(errorOf([&] { pt.bsdfTest(1, 4, 4, 16, nullptr); }), "bsdfTest: no scene loaded");
    EXPECT_EQ(errorOf([&] { pt.buildLutsOnGpu(); }), "buildLutsOnGpu: no scene loaded");
}

TEST_F(PathTracerBsdfTest, LambertAlbedoIsOneInEveryCell) {
    PathTracer pt;
    pt.load(ctx, makeFurnaceLambert(), true);
    PtRenderStats stats;
    const ImageF img = pt.bsdfTest(1, 8, 3, 4096, &stats);
    ASSERT_EQ(img.pixels.size(), 8u * 3 * 4);
    EXPECT_EQ(stats.sppDone, 4096u);
    for (size_t i = 0; i < 8 * 3; ++i) {
        const float* c = &img.pixels[4 * i];
        EXPECT_NEAR(c[0], 1.0, 1e-5) << i;   // cosine sampling of a white Lambert: exactly 1
        EXPECT_NEAR(c[1], 1.0, 0.02) << i;   // uniform sampling of the same albedo
        EXPECT_NEAR(c[2], c[3], 0.02) << i;  // pdf integral = success fraction
        EXPECT_NEAR(c[3], 1.0, 1e-6) << i;
    }
    EXPECT_EQ(errorOf([&] { pt.bsdfTest(1, 8, 3, 0, nullptr); }), "bsdfTest: zero samples per cell");
}

// Cell (column, row) of a BSDF test table: sampled albedo, uniform albedo, pdf integral, success
// fraction.
const float* bsdfCell(const ImageF& table, uint32_t column, uint32_t row) {
    return &table.pixels[4 * (size_t(row) * table.width + column)];
}

TEST_F(PathTracerBsdfTest, RoughConductorPdfIntegratesExactlyOverLongPasses) {
    // At roughness 1 a GGX reflection is sampled with the constant density 1 / (2 pi (1 + mu)), so
    // every uniform sample adds the same pdf value: the integral must come out exact, however
    // many samples a pass sums.
    PathTracer pt;
    pt.load(ctx, makeFurnaceLambert(), true);
    const uint32_t cells = 8;
    PtRenderStats stats;
    const ImageF table = pt.bsdfTest(2, cells, 2, 65536, &stats);
    EXPECT_LT(stats.passes, 4u);  // passes of many thousand samples each
    for (uint32_t c = 0; c < cells; ++c) {
        const double mu = (c + 0.5) / cells;
        EXPECT_NEAR(bsdfCell(table, c, 1)[2], 1.0 / (1.0 + mu), 2e-5) << c;
    }
}

TEST_F(PathTracerBsdfTest, LeavingRoughGlassNearTheCriticalAngleSamplesWithoutHeavyWeights) {
    // Inside glass (critical cosine 0.745) a rough interface reflects totally at some microfacets
    // and transmits at others. BSDF sampling must follow that split: then its estimate agrees
    // with the uniform one already at a modest sample count.
    PathTracer pt;
    pt.load(ctx, makeFurnaceLambert(), true);
    const uint32_t cells = 16;
    const ImageF table = pt.bsdfTest(7, cells, 3, 65536, nullptr);
    for (uint32_t row = 1; row < 3; ++row) {  // roughness 0.5 and 1
        for (uint32_t c = 0; c < cells; ++c) {
            const float* e = bsdfCell(table, c, row);
            EXPECT_NEAR(e[0], e[1], 0.005 * std::max(1.0f, e[1])) << "row " << row << " cell " << c;
            EXPECT_NEAR(e[2], e[3], 0.005) << "row " << row << " cell " << c;
        }
    }
}

class PathTracerLuts : public testing::GpuTest {};

TEST_F(PathTracerLuts, TablesBuiltOnTheGpuAndTheBuiltinTablesRestored) {
    PathTracer pt;
    pt.load(ctx, makeFurnaceLambert(), true);
    // Mode 2 reads table 0, so equal images before and after show gLut unchanged.
    const ImageF before = pt.bsdfTest(2, 6, 3, 64, nullptr);

    LogCapture log;
    const std::vector<float> lut = pt.buildLutsOnGpu();
    ASSERT_EQ(lut.size(), kGgxLutFloats);
    EXPECT_TRUE(log.containsPrefix("GGX energy LUTs built on the GPU: 50176 floats, 4096 samples per cell, GPU "));
    for (float v : lut) {
        ASSERT_TRUE(std::isfinite(v));
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0021f);
    }
    EXPECT_NEAR(lut[543], 0.9038724, 2e-3);
    EXPECT_NEAR(lut[1023], 0.3068521, 2e-3);
    EXPECT_NEAR(lut[31], 1.0, 1e-3);  // smooth and head-on: no energy lost
    double slice0 = 0;                // table 1 slice 0: index 1, no reflection
    for (uint32_t i = 0; i < 1024; ++i) slice0 = std::max(slice0, double(lut[1024 + i]));
    EXPECT_LT(slice0, 1e-4);
    double slice15 = 0;
    for (uint32_t i = 0; i < 1024; ++i) slice15 = std::max(slice15, std::fabs(lut[1024 + 15 * 1024 + i] - 1.0));
    EXPECT_LT(slice15, 0.02);

    const ImageF after = pt.bsdfTest(2, 6, 3, 64, nullptr);
    EXPECT_EQ(std::memcmp(before.pixels.data(), after.pixels.data(), before.pixels.size() * 4), 0);

    // A build that fails half way restores the built-in tables too.
    armTestFault("lut_build");
    EXPECT_EQ(errorOf([&] { pt.buildLutsOnGpu(); }), "computeLutsOnGpu: test fault lut_build after table 0");
    const ImageF afterFailure = pt.bsdfTest(2, 6, 3, 64, nullptr);
    EXPECT_EQ(std::memcmp(before.pixels.data(), afterFailure.pixels.data(), before.pixels.size() * 4), 0);
}

}  // namespace
}  // namespace quorin
