// PathTracer::render on the software RTX stand-in: physics checks on small scenes, the sample
// schedule, reproducibility, regions and the render loop's errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "common/error.h"
#include "common/test_scenes/m2_material_scenes.h"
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

class PathTracerRender : public testing::GpuTest {};

TEST_F(PathTracerRender, LambertWhiteFurnaceIsOneEverywhere) {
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

TEST_F(PathTracerRender, WhiteConductorFurnaceKeepsItsEnergy) {
    // A rough white metal loses energy to single scattering; the GGX energy tables give it back.
    for (const float roughness : {0.2f, 0.6f, 1.0f}) {
        SCOPED_TRACE(roughness);
        Scene s = furnaceScene();
        s.materials[0].base_metalness = 1;
        s.materials[0].specular_weight = 1;
        s.materials[0].specular_color = {1, 1, 1};
        s.materials[0].specular_roughness = roughness;
        PathTracer pt;
        pt.load(ctx, s, false);
        EXPECT_EQ(pt.features(), kFeatureSpecular);
        PtRenderParams p = smallParams(32, 16);
        p.rrDepth = 16;
        const ImageF img = pt.render(p, nullptr, false);
        double sum = 0;
        int n = 0;
        for (uint32_t y = 10; y < 22; ++y)
            for (uint32_t x = 10; x < 22; ++x, ++n) sum += img.pixels[pixelIndex(32, x, y)];
        EXPECT_NEAR(sum / n, 1.0, 0.02);
    }
}

TEST_F(PathTracerRender, RoughGlassSamplesInTheWhiteFurnaceAreEachWorthAboutOne) {
    // A solid rough glass sphere under a white sky: every path ends in the sky, so each sample
    // should be worth about 1. Rays entering at the rim reach the inside near the critical angle
    // and many stay trapped for dozens of internal reflections; lobe choices that did not follow
    // what each microfacet passes on gave such paths weights of 7 to 9 here (2 to 5 per event).
    // Russian roulette is off (it scales a surviving path by up to 1 / 0.95 a bounce), so only
    // the BSDF's own weights count; at roughness 0.2 the energy tables add about 0.5 % a bounce.
    Scene s = makeLobeFurnace("glass");
    s.materials[0].specular_roughness = 0.2f;
    PathTracer pt;
    pt.load(ctx, s, false);
    double largest = 0, sum = 0;
    size_t values = 0;
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        PtRenderParams p = smallParams(64, 1);
        p.maxDepth = 128;
        p.rrDepth = 1000;
        p.seed = seed;
        const ImageF img = pt.render(p, nullptr, false);
        for (size_t i = 0; i < img.pixels.size(); ++i) {
            if (i % 4 == 3) continue;
            largest = std::max(largest, double(img.pixels[i]));
            sum += img.pixels[i];
            ++values;
        }
    }
    EXPECT_LT(largest, 4.0);
    EXPECT_NEAR(sum / values, 1.0, 0.01);
}

TEST_F(PathTracerRender, ABackFaceShadesLikeTheFrontFace) {
    // A white square under a constant sky of 1 reflects 1 from either side: a back-face hit
    // shades with the flipped geometric normal.
    for (const bool flipped : {false, true}) {
        SCOPED_TRACE(flipped);
        Scene s = furnaceScene();
        s.meshes[0] = testing::squareMesh(1, 2, -3);
        if (flipped) s.meshes[0].indices = {0, 2, 1, 0, 3, 2};  // now facing away from the camera
        PathTracer pt;
        pt.load(ctx, s, false);
        const ImageF img = pt.render(smallParams(16, 2), nullptr, false);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(img.pixels[pixelIndex(16, 8, 8) + c], 1.0f, 1e-4);
    }
}

TEST_F(PathTracerRender, EmittersSeenDirectlyShowTheirRadiance) {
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

// Irradiance at p (normal +z) from a polygon of uniform radiance 1 (Lambert's formula).
double polygonIrradiance(const std::vector<std::array<double, 3>>& corners, std::array<double, 3> p) {
    auto unit = [&](const std::array<double, 3>& c) {
        std::array<double, 3> v{c[0] - p[0], c[1] - p[1], c[2] - p[2]};
        const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        return std::array<double, 3>{v[0] / l, v[1] / l, v[2] / l};
    };
    double sum = 0;
    for (size_t i = 0; i < corners.size(); ++i) {
        const auto a = unit(corners[i]), b = unit(corners[(i + 1) % corners.size()]);
        const double angle = std::acos(std::clamp(a[0] * b[0] + a[1] * b[1] + a[2] * b[2], -1.0, 1.0));
        const double cz = a[0] * b[1] - a[1] * b[0];
        const double cl =
            std::sqrt(std::pow(a[1] * b[2] - a[2] * b[1], 2) + std::pow(a[2] * b[0] - a[0] * b[2], 2) + cz * cz);
        sum += angle * cz / cl;
    }
    return std::fabs(sum) / 2;
}

// Mean radiance of the pixels [x0, x1) x [y0, y1) of a 32 x 32 view of a grey (0.5) plane 5 m
// ahead, lit by one light that the camera looks through: depth 2, so direct light only, found by
// light sampling and by BSDF sampling weighted against each other.
double renderedPlaneRadiance(const Light& light, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    Scene s;
    s.meshes.push_back(testing::squareMesh(1, 40, -5));
    Material grey = testing::flatMaterial(10, 0.5f, 0.5f, 0.5f);
    grey.emission_luminance = 0;
    s.materials.push_back(grey);
    s.instances.push_back(testing::instanceOf(100, 1, {10}));
    s.lights.push_back(light);
    PathTracer pt;
    pt.load(*testing::sharedStandInDevice().ctx, s, false);
    PtRenderParams p = smallParams(32, 256);
    p.maxDepth = 2;
    p.rrDepth = 8;
    p.regionX0 = x0;
    p.regionY0 = y0;
    p.regionX1 = x1;
    p.regionY1 = y1;
    const ImageF img = pt.render(p, nullptr, false);
    double sum = 0;
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x) sum += img.pixels[pixelIndex(32, x, y)];
    return sum / ((x1 - x0) * (y1 - y0));
}

// The same from Lambert's formula, averaged over the pixels' footprints on the plane.
double expectedPlaneRadiance(const std::vector<std::array<double, 3>>& corners, double radiance, uint32_t x0,
                             uint32_t y0, uint32_t x1, uint32_t y1) {
    const double tanHalf = std::tan(0.785398 / 2);
    double sum = 0;
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x)
            for (int j = 0; j < 8; ++j)
                for (int i = 0; i < 8; ++i) {
                    const double nx = (x + (i + 0.5) / 8) / 32 * 2 - 1, ny = (y + (j + 0.5) / 8) / 32 * 2 - 1;
                    sum +=
                        radiance * 0.5 / M_PI * polygonIrradiance(corners, {5 * nx * tanHalf, -5 * ny * tanHalf, -5});
                }
    return sum / (64.0 * (x1 - x0) * (y1 - y0));
}

TEST_F(PathTracerRender, AreaLightsOnALambertPlaneMatchTheIrradianceFormula) {
    Light light;
    light.id = 5;
    light.name = "panel";
    light.flags = 0;  // one-sided, emitting along -z (towards the plane), invisible to the camera
    light.transform = {1, 0, 0, 0.2f, 0, 1, 0, -0.1f, 0, 0, 1, -4};
    light.size = {1, 1};
    light.intensity = 10;
    light.units = kLightUnitsNits;
    const std::vector<std::array<double, 3>> square = {{-0.3, -0.6, -4},
                                                       {0.7, -0.6, -4},
                                                       {0.7, 0.4, -4},
                                                       {-0.3, 0.4, -4}};
    std::vector<std::array<double, 3>> circle;
    for (int k = 0; k < 256; ++k)
        circle.push_back({0.2 + 0.5 * std::cos(2 * M_PI * k / 256), -0.1 + 0.5 * std::sin(2 * M_PI * k / 256), -4});

    {
        SCOPED_TRACE("rectangle");
        const double got = renderedPlaneRadiance(light, 14, 14, 18, 18);
        EXPECT_NEAR(got / expectedPlaneRadiance(square, 10, 14, 14, 18, 18), 1.0, 0.015) << got;
    }
    {
        SCOPED_TRACE("disk");
        light.type = kLightDisk;
        const double got = renderedPlaneRadiance(light, 14, 14, 18, 18);
        EXPECT_NEAR(got / expectedPlaneRadiance(circle, 10, 14, 14, 18, 18), 1.0, 0.015) << got;
    }
}

// A dome texture of w x h linear texels: the top half `upper`, the bottom half `lower`.
Texture domeTexture(uint64_t id, uint32_t w, uint32_t h, float upper, float lower) {
    Texture t;
    t.id = id;
    t.name = "dome";
    t.pixelFormat = kPixelFormatRgba32f;
    t.colourSpace = 2;  // linear Rec.709
    t.width = w;
    t.height = h;
    std::vector<float> texels;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) texels.insert(texels.end(), {y < h / 2 ? upper : lower, 0, 0, 1});
    for (size_t i = 0; i < texels.size(); i += 4) texels[i + 1] = texels[i + 2] = texels[i];
    t.pixels.resize(texels.size() * 4);
    std::memcpy(t.pixels.data(), texels.data(), t.pixels.size());
    return t;
}

double meanOfImage(const ImageF& img) {
    double sum = 0;
    for (size_t i = 0; i < img.pixels.size(); i += 4) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_TRUE(std::isfinite(img.pixels[i + c]));
            sum += img.pixels[i + c];
        }
    }
    return sum / (img.pixels.size() / 4 * 3);
}

TEST_F(PathTracerRender, DomeSamplingModesAgree) {
    // The furnace sphere under a dome image: importance, uniform and cosine light sampling are
    // all unbiased, so they agree; under a uniform dome each renders 1.
    for (const float lower : {1.0f, 0.25f}) {
        SCOPED_TRACE(lower);
        Scene s = furnaceScene();
        s.textures = {domeTexture(7, 16, 8, 1.0f, lower)};
        s.environment.type = kEnvDome;
        s.environment.domeTexture = 7;
        s.environment.rotation = 0.3f;
        PathTracer pt;
        pt.load(ctx, s, false);
        ASSERT_TRUE(pt.domeSampling());
        double means[3];
        for (uint32_t mode = 0; mode < 3; ++mode) {
            PtRenderParams p = smallParams(32, 32);
            p.domeSampling = mode;
            means[mode] = meanOfImage(pt.render(p, nullptr, false));
        }
        if (lower == 1.0f) {
            for (double m : means) EXPECT_NEAR(m, 1.0, 0.005);
        } else {
            EXPECT_NEAR(means[1] / means[0], 1.0, 0.02);
            EXPECT_NEAR(means[2] / means[0], 1.0, 0.02);
        }
    }
}

TEST_F(PathTracerRender, MaterialSlotsAndTexturesReachTheSurface) {
    // Slot 0 of the square's first triangle picks red; slot 7 of the second is beyond the
    // instance's two materials and takes the last one, green.
    Scene s;
    s.meshes.push_back(testing::squareMesh(1, 2, -3));
    s.meshes[0].triSlots = {0, 7};
    s.materials.push_back(testing::flatMaterial(10, 1, 0, 0));
    s.materials.push_back(testing::flatMaterial(11, 0, 1, 0));
    s.instances.push_back(testing::instanceOf(100, 1, {10, 11}));
    // A second square, to the left, whose emission colour and strength come from textures.
    Mesh textured = testing::squareMesh(2, 0.5f, -2);
    for (size_t i = 0; i < textured.positions.size(); i += 3) textured.positions[i] -= 0.55f;
    s.meshes.push_back(textured);
    Material glow = testing::flatMaterial(12, 0, 0, 0);
    glow.emission_luminance = 3;
    glow.bindings = {TextureBinding{26, 0, 7}, TextureBinding{25, kBindingChannelRed, 8}};
    s.materials.push_back(glow);
    s.instances.push_back(testing::instanceOf(101, 2, {12}));
    for (uint64_t id : {7, 8}) {
        Texture t;
        t.id = id;
        t.name = "tex" + std::to_string(id);
        t.colourSpace = 0;  // raw data: no conversion
        t.pixelFormat = kPixelFormatRgba8;
        t.width = 4;
        t.height = 4;
        for (int i = 0; i < 16; ++i)
            t.pixels.insert(t.pixels.end(), id == 7 ? std::initializer_list<uint8_t>{51, 102, 204, 255}
                                                    : std::initializer_list<uint8_t>{128, 0, 0, 255});
        s.textures.push_back(t);
    }

    PathTracer pt;
    pt.load(ctx, s, false);
    EXPECT_EQ(pt.features() & kFeatureTextures, kFeatureTextures);
    for (uint32_t lod = 0; lod < 3; ++lod) {
        SCOPED_TRACE(lod);
        PtRenderParams p = smallParams(32, 1);
        p.maxDepth = 1;
        p.lodMode = lod;
        const ImageF img = pt.render(p, nullptr, false);
        const float* lowerRight = &img.pixels[pixelIndex(32, 20, 20)];
        const float* upperLeft = &img.pixels[pixelIndex(32, 17, 12)];
        EXPECT_FLOAT_EQ(lowerRight[0], 1.0f);
        EXPECT_FLOAT_EQ(lowerRight[1], 0.0f);
        EXPECT_FLOAT_EQ(upperLeft[0], 0.0f);
        EXPECT_FLOAT_EQ(upperLeft[1], 1.0f);
        const float* tex = &img.pixels[pixelIndex(32, 7, 16)];
        const float strength = 128.0f / 255.0f;
        EXPECT_NEAR(tex[0], 0.2f * strength, 1e-4);
        EXPECT_NEAR(tex[1], 0.4f * strength, 1e-4);
        EXPECT_NEAR(tex[2], 0.8f * strength, 1e-4);
    }
}

// Mean red of the centre 8 x 8 pixels of a 32 x 32 view of a grey plane lit from above (+y) at
// a grazing angle, with a normal map that tilts the normal towards +y, or towards -y when its
// green channel is flipped, or no map; map 2 adds after the +y map a second one in a uv set the
// plane lacks, which is skipped and so leaves the first map's normal in place.
double normalMappedPlane(int map) {
    Scene s;
    s.meshes.push_back(testing::squareMesh(1, 2, -3));
    Material m = testing::flatMaterial(10, 0.8f, 0.8f, 0.8f);
    m.emission_luminance = 0;
    if (map != 0) m.bindings = {TextureBinding{33, map < 0 ? uint32_t(kBindingFlipGreen) : 0u, 7}};
    if (map == 2) m.bindings.push_back(TextureBinding{33, 0, 8});
    s.materials.push_back(m);
    s.instances.push_back(testing::instanceOf(100, 1, {10}));
    Texture t;
    t.id = 7;
    t.name = "bumps";
    t.colourSpace = 0;
    t.pixelFormat = kPixelFormatRgba8;
    t.width = 2;
    t.height = 2;
    for (int i = 0; i < 4; ++i) t.pixels.insert(t.pixels.end(), {128, 204, 204, 255});
    s.textures.push_back(t);
    if (map == 2) {
        t.id = 8;
        t.name = "bumps in uv set 1";
        t.uvSet = 1;
        s.textures.push_back(t);
    }
    Light light;  // 4 x 4 m at y = 2, facing down, seen by the plane at grazing angles
    light.id = 5;
    light.flags = kLightTwoSided;
    light.transform = {1, 0, 0, 0, 0, 0, 1, 2, 0, -1, 0, -3};
    light.size = {4, 4};
    light.intensity = 5;
    light.units = kLightUnitsNits;
    s.lights.push_back(light);
    PathTracer pt;
    pt.load(*testing::sharedStandInDevice().ctx, s, false);
    PtRenderParams p = smallParams(32, 16);
    p.maxDepth = 2;
    const ImageF img = pt.render(p, nullptr, false);
    double sum = 0;
    for (uint32_t y = 12; y < 20; ++y)
        for (uint32_t x = 12; x < 20; ++x) sum += img.pixels[pixelIndex(32, x, y)];
    return sum / 64;
}

TEST_F(PathTracerRender, AFlippedGreenChannelTurnsBumpsIntoDents) {
    const double towards = normalMappedPlane(1), flat = normalMappedPlane(0), away = normalMappedPlane(-1);
    EXPECT_GT(towards, flat * 1.2) << towards << " " << flat;
    EXPECT_LT(away, flat * 0.8) << away << " " << flat;
    EXPECT_NEAR(normalMappedPlane(2), towards, 1e-6 * towards);
}

TEST_F(PathTracerRender, TheIndirectClampSparesLightWithinOneBounce) {
    // In the convex furnace every path ends within one bounce: clamping changes nothing. With a
    // floor under the sphere, light that arrives after two bounces is clamped.
    for (const bool floor : {false, true}) {
        SCOPED_TRACE(floor);
        Scene s = furnaceScene();
        s.environment.intensity = 10;
        if (floor) {
            Mesh m = testing::squareMesh(2, 20, 0);
            for (size_t i = 0; i < m.positions.size(); i += 3) {  // turn it to y = -1, facing up
                const float y = m.positions[i + 1];
                m.positions[i + 1] = -1;
                m.positions[i + 2] = -3 - y;
            }
            s.meshes.push_back(m);
            s.instances.push_back(testing::instanceOf(101, 2, {10}));
        }
        PathTracer pt;
        pt.load(ctx, s, false);
        PtRenderParams p = smallParams(24, 4);
        const ImageF open = pt.render(p, nullptr, false);
        p.indirectClamp = 0.5f;
        const ImageF clamped = pt.render(p, nullptr, false);
        if (!floor) {
            EXPECT_EQ(std::memcmp(open.pixels.data(), clamped.pixels.data(), open.pixels.size() * 4), 0);
        } else {
            EXPECT_LT(meanOfImage(clamped), meanOfImage(open) * 0.95);
        }
    }
}

TEST_F(PathTracerRender, SameSeedAndSamplesReproduceBitForBit) {
    Scene s = furnaceScene();
    s.materials[0].base_color = {0.6f, 0.3f, 0.9f};
    s.meshes.push_back(testing::squareMesh(2, 6, -4.5f));
    s.instances.push_back(testing::instanceOf(101, 2, {10}));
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

TEST_F(PathTracerRender, ARegionLeavesTheRestOfTheImageAtZero) {
    PathTracer pt;
    pt.load(ctx, furnaceScene(), false);
    // A smaller whole frame first: the region render then grows the accumulation buffers, and
    // the new memory may hold what the old buffers held.
    pt.render(smallParams(24, 1), nullptr, false);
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

TEST_F(PathTracerRender, PassLogAndUserStop) {
    PathTracer pt;
    pt.load(ctx, furnaceScene(), false);
    PtRenderParams p = smallParams(16, 1);
    LogCapture log;
    PtRenderStats stats;
    pt.render(p, &stats, true);
    EXPECT_EQ(stats.passes, 1u);  // one sample: exactly one pass
    EXPECT_TRUE(log.containsPrefix("  pass 1: 1 spp (samples 0..0), GPU "));

    p.onPass = [](uint32_t, uint32_t) { return false; };
    pt.render(p, &stats, false);
    EXPECT_EQ(stats.stopReason, kStopUser);
    EXPECT_TRUE(stats.stoppedEarly);  // a user stop, even when the first pass did every sample
    EXPECT_EQ(stats.passes, 1u);

    p.spp = 64;
    pt.render(p, &stats, false);
    EXPECT_EQ(stats.stopReason, kStopUser);
    EXPECT_EQ(stats.sppDone, 1u);  // the first pass holds one sample
    EXPECT_EQ(stats.passes, 1u);
}

// Under the Khronos validation layer the render loop (passes, a region, the read-back, a grown
// accumulation) gives no message. Left out: what the layer says about the software RTX layer
// itself (the loader's note and the layer's empty warm-up trace).
TEST_F(PathTracerRender, RenderingIsCleanUnderTheValidationLayer) {
    LogCapture log;
    {
        StandInDevice dev(true);
        VkContext& ctx = dev.open();
        {
            PathTracer pt;
            Scene s = furnaceScene();
            Light light;
            light.id = 3;
            light.transform = {1, 0, 0, 0, 0, -1, 0, 1.5f, 0, 0, -1, -3};
            s.lights.push_back(light);
            pt.load(ctx, s, false);
            PtRenderParams p = smallParams(8, 2);
            p.noiseLog = true;  // the half buffer too
            pt.render(p, nullptr, true);
            p.width = p.height = 12;
            p.regionX0 = 2;
            p.regionY0 = 2;
            p.regionX1 = 6;
            p.regionY1 = 6;
            pt.render(p, nullptr, false);
        }  // the path tracer goes first, then the device and the instance
    }
    EXPECT_GT(validationMessageCount(), 0);  // the layer was there and spoke
    const std::vector<std::string> findings = testing::engineFindings(log.lines());
    EXPECT_TRUE(findings.empty()) << findings.size() << " finding(s), first: " << findings.front();
}

TEST_F(PathTracerRender, Errors) {
    PathTracer empty;
    ImageF img;
    try {
        empty.readAccumInto(img, 4, 4);
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "readAccumInto: no accumulation of that size");
    }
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
