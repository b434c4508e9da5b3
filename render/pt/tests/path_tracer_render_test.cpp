// PathTracer::render on the software RTX stand-in: physics checks on small scenes, the sample
// schedule, reproducibility, regions and the render loop's errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "common/error.h"
#include "render/gpu/tests/gpu_test_support.h"
#include "render/pt/tests/pt_test_scenes.h"

namespace quorin {
namespace {

using testing::LogCapture;
using testing::StandInDevice;

// A faceted UV sphere (no vertex normals, so shading follows the flat triangles exactly).
Mesh sphereMesh(uint64_t id, float radius, float cz, uint32_t rings = 12, uint32_t segments = 24) {
    Mesh m;
    m.id = id;
    m.name = "sphere";
    for (uint32_t r = 0; r <= rings; ++r) {
        const float theta = float(M_PI) * float(r) / float(rings);
        for (uint32_t s = 0; s <= segments; ++s) {
            const float phi = 2.0f * float(M_PI) * float(s) / float(segments);
            m.positions.push_back(radius * std::sin(theta) * std::cos(phi));
            m.positions.push_back(radius * std::sin(theta) * std::sin(phi));
            m.positions.push_back(cz + radius * std::cos(theta));
        }
    }
    for (uint32_t r = 0; r < rings; ++r) {
        for (uint32_t s = 0; s < segments; ++s) {
            const uint32_t a = r * (segments + 1) + s, b = a + segments + 1;
            if (r != 0) m.indices.insert(m.indices.end(), {a, b, a + 1});
            if (r != rings - 1) m.indices.insert(m.indices.end(), {a + 1, b, b + 1});
        }
    }
    return m;
}

Scene furnaceScene() {
    Scene s;
    s.meshes.push_back(sphereMesh(1, 1.0f, -3.0f));
    s.materials.push_back(testing::flatMaterial(10, 1, 1, 1));
    s.materials[0].emission_luminance = 0;
    s.instances.push_back(testing::instanceOf(100, 1, {10}));
    s.environment.type = kEnvConstant;
    s.environment.colour = {1, 1, 1};
    s.environment.intensity = 1;
    return s;
}

PtRenderParams smallParams(uint32_t size, uint32_t spp) {
    PtRenderParams p;
    p.width = size;
    p.height = size;
    p.spp = spp;
    p.maxDepth = 8;
    p.rrDepth = 3;
    p.seed = 7;
    return p;
}

size_t pixelIndex(uint32_t width, uint32_t x, uint32_t y) { return (size_t(y) * width + x) * 4; }

TEST(PathTracerRender, LambertWhiteFurnaceIsOneEverywhere) {
    StandInDevice dev;
    VkContext& ctx = dev.open();
    PathTracer pt;
    pt.load(ctx, furnaceScene(), false);
    PtRenderStats stats;
    const ImageF img = pt.render(smallParams(32, 4), &stats, false);
    ASSERT_EQ(img.pixels.size(), 32u * 32 * 4);
    double worst = 0;
    for (size_t i = 0; i < 32 * 32; ++i) {
        for (int c = 0; c < 3; ++c) {
            const float v = img.pixels[4 * i + c];
            ASSERT_TRUE(std::isfinite(v));
            worst = std::max(worst, std::fabs(double(v) - 1.0));
        }
        EXPECT_EQ(img.pixels[4 * i + 3], 1.0f);
    }
    EXPECT_LT(worst, 1e-4);
    EXPECT_EQ(stats.sppDone, 4u);
    EXPECT_EQ(stats.stopReason, kStopSamples);
    EXPECT_FALSE(stats.stoppedEarly);
    EXPECT_EQ(stats.droppedSamples, 0u);
    EXPECT_GE(stats.passes, 1u);
    EXPECT_GT(stats.gpuMsTotal, 0.0);
}

TEST(PathTracerRender, EmittersSeenDirectlyShowTheirRadiance) {
    Scene s;
    // A white square light 2 m away, turned to face the camera (it emits along its local -z).
    Light light;
    light.id = 5;
    light.name = "panel";
    light.transform = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, -2};
    light.size = {4, 4};
    light.colour = {1, 0.5f, 0.25f};
    light.intensity = 3;
    light.units = kLightUnitsNits;
    s.lights.push_back(light);
    // An emissive square below the view centre, nearer than the light.
    s.meshes.push_back(testing::squareMesh(1, 0.5f, -1));
    Material glow = testing::flatMaterial(10, 0, 0, 0);
    glow.emission_luminance = 2;
    glow.emission_color = {0.25f, 1, 0.5f};
    s.materials.push_back(glow);
    s.instances.push_back(testing::instanceOf(100, 1, {10}));

    StandInDevice dev;
    VkContext& ctx = dev.open();
    PathTracer pt;
    pt.load(ctx, s, false);
    PtRenderParams p = smallParams(32, 2);
    p.maxDepth = 1;
    const ImageF img = pt.render(p, nullptr, false);
    const float* centre = &img.pixels[pixelIndex(32, 16, 16)];
    EXPECT_NEAR(centre[0], 0.5f, 1e-6);
    EXPECT_NEAR(centre[1], 2.0f, 1e-6);
    EXPECT_NEAR(centre[2], 1.0f, 1e-6);
    const float* edge = &img.pixels[pixelIndex(32, 2, 2)];
    EXPECT_NEAR(edge[0], 3.0f, 1e-5);
    EXPECT_NEAR(edge[1], 1.5f, 1e-5);
    EXPECT_NEAR(edge[2], 0.75f, 1e-5);
}

TEST(PathTracerRender, SameSeedAndSamplesReproduceBitForBit) {
    Scene s = furnaceScene();
    s.materials[0].base_color = {0.6f, 0.3f, 0.9f};
    s.meshes.push_back(testing::squareMesh(2, 6, -4.5f));
    s.instances.push_back(testing::instanceOf(101, 2, {10}));
    StandInDevice dev;
    VkContext& ctx = dev.open();
    PathTracer pt;
    pt.load(ctx, s, false);
    PtRenderParams p = smallParams(24, 3);
    const ImageF a = pt.render(p, nullptr, false);
    const ImageF b = pt.render(p, nullptr, false);
    ASSERT_EQ(a.pixels.size(), b.pixels.size());
    EXPECT_EQ(std::memcmp(a.pixels.data(), b.pixels.data(), a.pixels.size() * 4), 0);
    p.seed = 8;
    const ImageF c = pt.render(p, nullptr, false);
    EXPECT_NE(std::memcmp(a.pixels.data(), c.pixels.data(), a.pixels.size() * 4), 0);
}

TEST(PathTracerRender, ARegionLeavesTheRestOfTheImageAtZero) {
    StandInDevice dev;
    VkContext& ctx = dev.open();
    PathTracer pt;
    pt.load(ctx, furnaceScene(), false);
    PtRenderParams p = smallParams(32, 1);
    p.regionX0 = 8;
    p.regionY0 = 4;
    p.regionX1 = 20;
    p.regionY1 = 12;
    PtRenderStats stats;
    const ImageF img = pt.render(p, &stats, false);
    for (uint32_t y = 0; y < 32; ++y) {
        for (uint32_t x = 0; x < 32; ++x) {
            const bool inside = x >= 8 && x < 20 && y >= 4 && y < 12;
            const float* px = &img.pixels[pixelIndex(32, x, y)];
            for (int c = 0; c < 3; ++c) {
                if (inside) ASSERT_NEAR(px[c], 1.0f, 1e-4) << x << "," << y;
                else ASSERT_EQ(px[c], 0.0f) << x << "," << y;
            }
            ASSERT_EQ(px[3], 1.0f);
        }
    }
    EXPECT_EQ(stats.droppedSamples, 0u);
}

TEST(PathTracerRender, PassLogAndUserStop) {
    StandInDevice dev;
    VkContext& ctx = dev.open();
    PathTracer pt;
    pt.load(ctx, furnaceScene(), false);
    PtRenderParams p = smallParams(16, 1);
    LogCapture log;
    PtRenderStats stats;
    pt.render(p, &stats, true);
    EXPECT_EQ(stats.passes, 1u);  // one sample: exactly one pass
    EXPECT_TRUE(log.containsPrefix("  pass 1: 1 spp (samples 0..0), GPU "));

    p.spp = 64;
    p.onPass = [](uint32_t, uint32_t) { return false; };
    pt.render(p, &stats, false);
    EXPECT_EQ(stats.stopReason, kStopUser);
    EXPECT_TRUE(stats.stoppedEarly);  // a user stop, even when the first pass did every sample
    EXPECT_EQ(stats.passes, 1u);
}

TEST(PathTracerRender, Errors) {
    PathTracer empty;
    ImageF img;
    try {
        empty.readAccumInto(img, 4, 4);
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "readAccumInto: no accumulation of that size");
    }
    StandInDevice dev;
    VkContext& ctx = dev.open();
    PathTracer pt;
    pt.load(ctx, furnaceScene(), false);
    try {
        pt.render(smallParams(8, 0), nullptr, false);
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "render: zero spp");
    }
    pt.render(smallParams(8, 1), nullptr, false);
    EXPECT_THROW(pt.readAccumInto(img, 9, 8), Error);
    EXPECT_THROW(pt.render(smallParams(40000, 1), nullptr, false), Error);
}

}  // namespace
}  // namespace quorin
