// Scene content on the GPU: the texture set, lights with their selection table, the dome table,
// and what the hit shaders let through (cut-out materials, disk lights).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "common/error.h"
#include "render/gpu/tests/gpu_test_support.h"
#include "render/pt/tests/pt_test_scenes.h"

namespace quorin {
namespace {

using testing::LogCapture;

// Sets every colour byte to value, then overwrites each fourth byte, starting at index 3, with
// alpha. The colour space keeps Texture's default, which the log line expected in
// SlotsRecordsAndLogLines reports as sRGB.
Texture rgba8Texture(uint64_t id, uint32_t w, uint32_t h, uint8_t value, uint8_t alpha = 255) {
    Texture t;
    t.id = id;
    t.name = "tex" + std::to_string(id);
    t.pixelFormat = kPixelFormatRgba8;
    t.width = w;
    t.height = h;
    t.pixels.assign(size_t(w) * h * 4, value);
    for (size_t i = 3; i < t.pixels.size(); i += 4) t.pixels[i] = alpha;
    return t;
}

// The value fills all four channels, alpha included. The pixels are stored as bytes, so the floats
// are copied in bitwise: 5x3 texels make 60 floats and 240 bytes. Colour space 2 is the linear
// one.
Texture floatTexture(uint64_t id, uint32_t w, uint32_t h, float value) {
    Texture t;
    t.id = id;
    t.name = "float" + std::to_string(id);
    t.pixelFormat = kPixelFormatRgba32f;
    t.colourSpace = 2;
    t.width = w;
    t.height = h;
    std::vector<float> texels(size_t(w) * h * 4, value);
    t.pixels.resize(texels.size() * 4);
    std::memcpy(t.pixels.data(), texels.data(), t.pixels.size());
    return t;
}

// The transform holds three rows of four with the translation in the last column, so the light
// sits at (0, 0, z) without rotation. White times intensity 3 gives the radiance of 3 that the
// tests look for in the log and in pixels.
Light areaLight(uint64_t id, uint32_t type, float size, float z, uint32_t flags) {
    Light l;
    l.id = id;
    l.name = "light" + std::to_string(id);
    l.type = type;
    l.flags = flags;
    l.size = {size, size};
    l.transform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, z};
    l.colour = {1, 1, 1};
    l.intensity = 3;
    return l;
}

// Rows follow each other with four floats per pixel: in an image 8 wide, pixel (4, 4) starts at
// float (4 * 8 + 4) * 4 = 144. The pointer goes stale once img is reassigned.
const float* pixel(const std::vector<float>& img, uint32_t width, uint32_t x, uint32_t y) {
    return &img[(size_t(y) * width + x) * 4];
}

class PathTracerTextures : public testing::GpuTest {};

TEST_F(PathTracerTextures, SlotsRecordsAndLogLines) {
    Scene s = testing::oneSquareScene();
    Texture srgb = rgba8Texture(1, 2, 2, 128);
    // The low two bits hold the u mode and the next two the v mode: 6 = 2 | (1 << 2).
    srgb.wrap = 6;  // u mirrored, v clamp
    srgb.uvSet = 7;
    // Two rows of three, each ending in its offset: u' = 2u + 0.5 and v' = 3v + 0.25. The checks
    // on r0 and r1 below find the same rows in the GPU record.
    srgb.uvTransform = {2, 0, 0.5f, 0, 3, 0.25f};
    Texture missing;
    missing.id = 2;
    missing.name = "missing";
    missing.path = "nowhere.png";
    s.textures = {srgb, floatTexture(3, 5, 3, 0.5f), missing};
    s.environment.type = kEnvDome;
    // This is a texture id, not a position: id 3 is the second entry of the list, hence the
    // domeTexIndex() of 1 expected at the end.
    s.environment.domeTexture = 3;

    PathTracer pt;
    LogCapture log;
    pt.load(ctx, s, false);
    const TextureSet& ts = pt.textures();
    ASSERT_EQ(ts.imageInfos.size(), 3u);
    // A texture that fails to load still takes its place in the list, so the slots of the others
    // keep matching the scene's order.
    EXPECT_EQ(ts.loaded, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(pt.textureSlots(), 64u);
    // The mip count follows the longer side, halved and rounded down until it reaches 1: 2x2, 1x1
    // makes two levels, and 5x3, 2x1, 1x1 makes three.
    EXPECT_TRUE(log.containsPrefix("texture 0: 2x2, 2 mips, RGBA8 sRGB, colour sRGB"));
    EXPECT_TRUE(log.containsPrefix("texture 1: 5x3, 3 mips, RGBA32F, colour linear Rec.709"));
    EXPECT_FALSE(log.containsPrefix("texture 2:"));

    const TexGpu& r = ts.texInfo[0];
    EXPECT_FLOAT_EQ(r.r0.x, 2);
    EXPECT_FLOAT_EQ(r.r0.z, 0.5f);
    EXPECT_EQ(std::bit_cast<uint32_t>(r.r0.w), 3u);  // uv set clamped to 3
    EXPECT_FLOAT_EQ(r.r1.y, 3);
    EXPECT_FLOAT_EQ(r.r1.z, 0.25f);
    // The missing texture keeps its uv transform and the default colour record.
    EXPECT_EQ(std::bit_cast<uint32_t>(ts.texInfo[2].r1.w), 0u);
    EXPECT_FLOAT_EQ(ts.texInfo[2].m1.y, 1);

    // Samplers by wrap mode; the dome samples u repeat, v clamp.
    TextureSet& mutableSet = const_cast<TextureSet&>(ts);
    // Comparing handles works because sampler() gives the same handle for the same wrap code. The
    // dome texture left its wrap mode at the default and still gets code 4, u mode 0 and v mode 1.
    EXPECT_EQ(ts.imageInfos[0].sampler, mutableSet.sampler(6));
    EXPECT_EQ(ts.imageInfos[1].sampler, mutableSet.sampler(4));
    EXPECT_EQ(ts.imageInfos[2].sampler, mutableSet.sampler(0));
    EXPECT_NE(mutableSet.sampler(6), mutableSet.sampler(4));
    // Wrap mode 3 shares the sampler of mode 2 on both axes.
    EXPECT_EQ(mutableSet.sampler(3 | (3 << 2)), mutableSet.sampler(2 | (2 << 2)));

    EXPECT_EQ(pt.loadStats().textureCount, 3u);
    EXPECT_EQ(pt.loadStats().textureBytes, ts.gpuBytes);
    EXPECT_EQ(pt.domeTexIndex(), 1);
    EXPECT_TRUE(pt.domeSampling());
}

TEST_F(PathTracerTextures, ManyTexturesWidenTheArray) {
    Scene s = testing::oneSquareScene();
    // 40 textures would fit in the 64 slots that three textures get, yet the array grows to 80,
    // twice their number.
    for (uint64_t i = 0; i < 40; ++i) s.textures.push_back(rgba8Texture(i + 1, 1, 1, 255));
    PathTracer pt;
    pt.load(ctx, s, false);
    EXPECT_EQ(pt.textureSlots(), 80u);
}

TEST_F(PathTracerTextures, OversizedTexturesAreRefusedBeforeAnyImage) {
    const uint32_t maxSide = ctx.properties.limits.maxImageDimension2D;
    Scene s = testing::oneSquareScene();
    // The valid texture comes first on purpose: that its image is null as well afterwards shows
    // that the whole list is checked before any image is created. A height of 1 keeps the
    // oversized pixel array small.
    s.textures = {rgba8Texture(1, 1, 1, 255), rgba8Texture(2, maxSide + 1, 1, 255)};
    PathTracer pt;
    try {
        pt.load(ctx, s, false);
        FAIL() << "an oversized texture was uploaded";
    } catch (const Error& e) {
        // rfind with start position 0 can only match at the beginning, so this tests that the
        // message starts with the given text and leaves its ending open.
        EXPECT_EQ(std::string(e.what()).rfind("texture 2 'tex2': " + std::to_string(maxSide + 1) + "x1 texels", 0), 0u)
            << e.what();
    }
    for (const GpuImage& img : pt.textures().images) EXPECT_EQ(img.image, VK_NULL_HANDLE);

    // A pixel array that does not match the size is refused too.
    s.textures = {rgba8Texture(1, 2, 2, 255)};
    // 2x2 RGBA8 texels need 16 bytes; 12 leave the last texel without data.
    s.textures[0].pixels.resize(12);
    EXPECT_THROW(pt.load(ctx, s, false), Error);
}

class PathTracerLights : public testing::GpuTest {};

TEST_F(PathTracerLights, RecordsSelectionAndTlas) {
    Scene s = testing::oneSquareScene();
    // The four extra instances reuse mesh 1 and material 10. With the scene's own instance they
    // make the 5 geometry entries of the TLAS line, and the two light quads bring it to 7.
    for (uint64_t i = 0; i < 4; ++i) s.instances.push_back(testing::instanceOf(200 + i, 1, {10}));
    s.lights = {areaLight(1, kLightRect, 1, -2, kLightCameraVisible), areaLight(2, kLightDisk, 2, -3, kLightTwoSided)};
    s.lights[1].temperature = 3000;
    PathTracer pt;
    LogCapture log;
    pt.load(ctx, s, false);
    EXPECT_EQ(pt.rectLights(), 2u);
    EXPECT_EQ(pt.lightEntries(), 2u);
    EXPECT_EQ(pt.envSelectProb(), 0.0f);
    // 42 is 32 + 8 + 2 and 10 is 8 + 2: the light visible to the camera has the bit 32, which the
    // other one lacks.
    EXPECT_EQ(pt.lightQuadMasks(), (std::vector<uint32_t>{42, 10}));
    EXPECT_TRUE(log.containsPrefix("TLAS: 7 instances (5 geometry + 2 light quads), GPU "));
    EXPECT_EQ(log.count("light 1 'light1': rect 1 x 1 m (area 1 m^2), one-sided, visible to camera, "
                        "radiance (3, 3, 3)"),
              1u);
    // Size 2 is the disk's diameter, so the area is pi * 1 * 1 = 3.142 and not the 4 of its quad.
    // The radiance is left open because the colour temperature changes it.
    EXPECT_TRUE(
        log.containsPrefix("light 2 'light2': disk 2 x 2 m (area 3.142 m^2), two-sided, "
                           "invisible to camera, radiance ("));
    bool kelvin = false;
    // The temperature ends the line, where a prefix check can't reach it. The suffix is 8
    // characters long, and the size test keeps the subtraction from wrapping around on shorter
    // lines.
    for (const std::string& l : log.lines()) kelvin |= l.size() > 8 && l.substr(l.size() - 8) == ", 3000 K";
    EXPECT_TRUE(kelvin);
}

TEST_F(PathTracerLights, EnvironmentEntries) {
    PathTracer pt;

    Scene single = testing::oneSquareScene();
    single.lights = {areaLight(1, kLightRect, 1, -2, kLightCameraVisible)};
    pt.load(ctx, single, false);
    EXPECT_EQ(pt.lightEntries(), 1u);
    EXPECT_EQ(pt.envSelectProb(), 0.0f);

    // Colour 0.5 times intensity 2 gives radiance 1. With no lights the environment is the only
    // entry, so it is selected with probability 1.
    Scene constant = testing::oneSquareScene();
    constant.environment.type = kEnvConstant;
    constant.environment.colour = {0.5f, 0.5f, 0.5f};
    constant.environment.intensity = 2;
    pt.load(ctx, constant, false);
    EXPECT_EQ(pt.rectLights(), 0u);
    EXPECT_EQ(pt.lightEntries(), 1u);
    EXPECT_EQ(pt.envSelectProb(), 1.0f);
    EXPECT_FLOAT_EQ(pt.envRadiance()[0], 1.0f);

    // Loading an empty scene into the same tracer shows that the entry and the probability of the
    // previous load don't linger.
    pt.load(ctx, testing::oneSquareScene(), false);
    EXPECT_EQ(pt.lightEntries(), 0u);
    EXPECT_EQ(pt.envSelectProb(), 0.0f);
}

class PathTracerDome : public testing::GpuTest {};

TEST_F(PathTracerDome, TableAndMissingTexture) {
    Scene s = testing::oneSquareScene();
    // Every texel is 1, so the mean luminance is 1 however the rows are weighted.
    s.textures = {floatTexture(5, 8, 4, 1.0f)};
    s.environment.type = kEnvDome;
    s.environment.domeTexture = 5;
    PathTracer pt;
    LogCapture log;
    pt.load(ctx, s, false);
    EXPECT_TRUE(pt.domeSampling());
    EXPECT_EQ(pt.domeTableW(), 8u);
    EXPECT_EQ(pt.domeTableH(), 4u);
    EXPECT_NEAR(pt.domeMeanLuminance(), 1.0, 1e-6);
    EXPECT_EQ(pt.loadStats().domeTableW, 8u);
    EXPECT_TRUE(
        log.containsPrefix("dome: texture 0 8x4, sampling table 8x4 cells (0.0 MiB), mean luminance 1, built in "));
    EXPECT_EQ(pt.lightEntries(), 1u);  // the dome carries power

    // No texture has this id. The second load must drop the first one's table and fall back to the
    // constant environment.
    s.environment.domeTexture = 99;
    LogCapture log2;
    pt.load(ctx, s, false);
    EXPECT_EQ(log2.count("warning: dome texture 99 is missing or not loaded: the dome renders as a "
                         "constant colour x intensity"),
              1u);
    EXPECT_FALSE(pt.domeSampling());
    EXPECT_EQ(pt.lightEntries(), 1u);  // constant colour x intensity
}

// A red square in front of a green one; the red one's material decides what rays see.
Scene cutoutScene(float opacity) {
    Scene s = testing::oneSquareScene();
    s.materials[0].geometry_opacity = opacity;
    // The green square spans 2/8 = 0.25 of its distance to each side of the axis and the red one
    // only 1/5 = 0.2, so a ray that passes through the red square lands on the green one.
    s.meshes.push_back(testing::squareMesh(2, 4, -8));
    s.materials.push_back(testing::flatMaterial(11, 0, 1, 0));
    s.instances.push_back(testing::instanceOf(101, 2, {11}));
    return s;
}

class HitShaders : public testing::GpuTest {};

TEST_F(HitShaders, OpacityDecidesWhatTheCameraSees) {
    PathTracer pt;
    const uint32_t W = 8;

    pt.load(ctx, cutoutScene(0.0f), false);
    EXPECT_EQ(pt.loadStats().cutoutInstances, 1u);
    std::vector<float> img = testing::traceFirstHit(ctx, pt, W, W);
    EXPECT_FLOAT_EQ(pixel(img, W, 4, 4)[1], 1.0f);  // through the invisible red square
    EXPECT_FLOAT_EQ(pixel(img, W, 4, 4)[0], 0.0f);

    pt.load(ctx, cutoutScene(1.0f), false);
    EXPECT_EQ(pt.loadStats().cutoutInstances, 0u);
    img = testing::traceFirstHit(ctx, pt, W, W);
    EXPECT_FLOAT_EQ(pixel(img, W, 4, 4)[0], 1.0f);

    // Opacity 0.5: about half of the pixels of the red square let their ray through.
    pt.load(ctx, cutoutScene(0.5f), false);
    // The 8x8 pixels around the centre all lie within the red square, which gives 64 independent
    // choices. About 32 of each colour are expected with a standard deviation of 4, so the bound
    // of 16 leaves a wide margin for chance.
    const uint32_t B = 64;
    img = testing::traceFirstHit(ctx, pt, B, B);
    int red = 0, green = 0;
    for (uint32_t y = 28; y < 36; ++y)
        for (uint32_t x = 28; x < 36; ++x) (pixel(img, B, x, y)[0] > 0.5f ? red : green) += 1;
    EXPECT_GT(red, 16);
    EXPECT_GT(green, 16);
}

TEST_F(HitShaders, OpacityTextureNeedsItsUvSet) {
    PathTracer pt;
    const uint32_t W = 8;
    Scene s = cutoutScene(1.0f);
    // The texture is white with alpha 0 and the material's own opacity is 1, so the red square can
    // vanish only if the binding reads the alpha channel.
    s.textures = {rgba8Texture(7, 2, 2, 255, 0)};
    s.textures[0].colourSpace = 0;
    // Parameter 29 is the opacity, and 7 is the texture's id.
    s.materials[0].bindings = {TextureBinding{29, kBindingChannelAlpha, 7}};
    pt.load(ctx, s, false);
    EXPECT_EQ(pt.features(), kFeatureTextures);
    std::vector<float> img = testing::traceFirstHit(ctx, pt, W, W);
    EXPECT_FLOAT_EQ(pixel(img, W, 4, 4)[1], 1.0f);  // alpha 0: invisible

    s.meshes[0].uvs[0].clear();  // without its uv set the entry is skipped: opacity 1
    pt.load(ctx, s, false);
    img = testing::traceFirstHit(ctx, pt, W, W);
    EXPECT_FLOAT_EQ(pixel(img, W, 4, 4)[0], 1.0f);
}

TEST_F(HitShaders, DiskLightIsHitOnlyInsideItsCircle) {
    PathTracer pt;
    Scene s = testing::oneSquareScene();
    // If it stayed visible, the red square behind the disk would put 1 into the centre pixel of
    // the last check, which expects black.
    s.instances[0].flags = 0;  // the square is invisible to every ray
    // A disk filling most of the view: 2 m wide, 2.2 m away (the view is 1.82 m wide there).
    // Two-sided: it emits towards its local -z, away from the camera.
    s.lights = {areaLight(1, kLightDisk, 2, -2.2f, kLightCameraVisible | kLightTwoSided)};
    pt.load(ctx, s, false);
    // At the disk's distance, pixel centres of the outer columns lie 15/16 * 0.91 = 0.85 m from
    // the axis. Pixel (0, 8) is therefore within the 1 m radius, while the corner pixel is 0.85 *
    // 1.41 = 1.21 m out: inside the quad but outside the circle.
    const uint32_t W = 16;
    const std::vector<float> img = testing::traceFirstHit(ctx, pt, W, W);
    EXPECT_FLOAT_EQ(pixel(img, W, 8, 8)[0], 3.0f);  // the centre sees the light
    EXPECT_FLOAT_EQ(pixel(img, W, 0, 0)[0], 0.0f);  // the quad's corner is cut away
    EXPECT_FLOAT_EQ(pixel(img, W, 15, 15)[0], 0.0f);
    EXPECT_FLOAT_EQ(pixel(img, W, 0, 8)[0], 3.0f);  // the edge of the circle is still inside

    // A light that is not visible to the camera is skipped by camera rays.
    s.lights[0].flags = kLightTwoSided;
    pt.load(ctx, s, false);
    const std::vector<float> hidden = testing::traceFirstHit(ctx, pt, W, W);
    EXPECT_FLOAT_EQ(pixel(hidden, W, 8, 8)[0], 0.0f);
}

}  // namespace
}  // namespace quorin
