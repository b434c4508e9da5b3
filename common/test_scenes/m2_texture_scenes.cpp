/*
 * Generates textures texel by texel and builds the scenes that use them. The texture functions
 * size a pixel buffer through one helper and then fill it in row order with a pointer that
 * advances one texel at a time, so the step must match the pixel format. Noise comes from fixed
 * seeds, which makes the content repeatable. The scene functions add a texture under an id and
 * bind it to a material by that same id; the binding has to be in place before the material is
 * copied into the scene.
 */
#include "common/test_scenes/m2_texture_scenes.h"

#include <cmath>
#include <cstring>

#include "common/error.h"
#include "common/format.h"

namespace quorin {

namespace {

// Returns a texture whose buffer is sized but not yet given its content. The product is taken in
// 64 bits: a side of 32768 at 4 bytes per texel needs 4294967296 bytes, which would wrap to 0 in
// 32 bits.
Texture makePixelTexture(uint64_t id, const char* name, uint32_t colourSpace, uint32_t pixelFormat, uint32_t width,
                         uint32_t height) {
    Texture texture;
    texture.id = id;
    texture.name = name;
    texture.colourSpace = colourSpace;
    texture.pixelFormat = pixelFormat;
    texture.width = width;
    texture.height = height;
    texture.pixels.resize(uint64_t(width) * height * pixelFormatBytes(pixelFormat));
    return texture;
}

// One xorshift32 step per texel, in row order.
void fillXorshift(Texture& texture, uint32_t state, bool blueMirrorsRed) {
    uint8_t* p = texture.pixels.data();
    const uint64_t texels = uint64_t(texture.width) * texture.height;
    // The texture must have 4 bytes per texel, as the pointer moves by 4. The seed must not be
    // zero, because xorshift maps zero to zero and the whole image would be constant.
    for (uint64_t i = 0; i < texels; ++i, p += 4) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        p[0] = uint8_t(state >> 24);
        p[1] = uint8_t((state >> 16) & 255);
        // When mirrored, red and blue add up to 255: a red of 200 gives a blue of 55. Otherwise
        // blue takes its own byte of the state.
        p[2] = blueMirrorsRed ? uint8_t(255 - (state >> 24)) : uint8_t((state >> 8) & 255);
        p[3] = 255;
    }
}

// The mesh gets id 1, and the instances that the callers add refer to it by that number.
Scene planeScene(const char* meshName) {
    Scene scene;
    scene.meshes.push_back(makePlaneMesh(1, meshName, 1, false));
    return scene;
}

}  // namespace

Texture makeHeightNormalTexture(uint64_t id) {
    // Tangent-space normal of y = 0.02 sin(4 pi x) sin(4 pi z): tangent +X, bitangent -Z,
    // row r at z = 2 (r + 0.5) / 1024 - 1 because textures are read at (u, 1 - v).
    constexpr uint32_t kSide = 1024;
    Texture texture = makePixelTexture(id, "nm_height_normal", 0, kPixelFormatRgba32f, kSide, kSide);
    static_assert(sizeof(float) == 4);
    uint8_t* p = texture.pixels.data();
    for (uint32_t r = 0; r < kSide; ++r) {
        for (uint32_t c = 0; c < kSide; ++c, p += 16) {
            // Samples are taken at texel centres, so x runs from about -0.999 at column 0 to 0.999
            // at column 1023 and does not reach the plane's edges.
            const float x = ((float(c) + 0.5f) / 1024) * 2 - 1;
            const float z = 1 - (1 - (float(r) + 0.5f) / 1024) * 2;
            // The factor is 0.02 x 4 pi, the amplitude of the height's slope. The unnormalised
            // normal is (-dh/dx, 1, -dh/dz), which is why the length below adds 1 for y.
            const float nx = -(std::cos(x * kFourPi) * 0.25132743f * std::sin(z * kFourPi));
            const float nz = -(std::sin(x * kFourPi) * 0.25132743f * std::cos(z * kFourPi));
            const float length = std::sqrt(nx * nx + 1 + nz * nz);
            // Components in -1..1 are mapped to 0..1: red along +X, green along -Z (hence the
            // minus), blue along the plane's normal. A level spot, with nx = nz = 0, is stored as
            // (0.5, 0.5, 1).
            const float rgba[4] = {(nx / length + 1) * 0.5f, (1 - nz / length) * 0.5f, (1 / length + 1) * 0.5f, 1};
            std::memcpy(p, rgba, 16);  // little-endian floats, as stored
        }
    }
    return texture;
}

Texture makeCheckerTexture(uint64_t id) {
    Texture texture = makePixelTexture(id, "m2_checker.ppm", 1, kPixelFormatRgba8, 64, 64);
    uint8_t* p = texture.pixels.data();
    for (uint32_t r = 0; r < 64; ++r) {
        for (uint32_t c = 0; c < 64; ++c, p += 4) {
            static const uint8_t kYellow[4] = {230, 200, 60, 255};
            static const uint8_t kBlue[4] = {40, 90, 160, 255};
            // Shifting by 3 gives squares of 8 texels. Texel (0, 0) has the sum 0 and is blue;
            // column 8 of row 0 has the sum 1 and is yellow.
            std::memcpy(p, ((c >> 3) + (r >> 3)) % 2 ? kYellow : kBlue, 4);
        }
    }
    return texture;
}

Texture makeCutoutMaskTexture(uint64_t id) {
    // A 4 x 4 grid of circular holes of radius 10 texels.
    Texture texture = makePixelTexture(id, "m2_cutout_mask", 0, kPixelFormatRgba8, 128, 128);
    uint8_t* p = texture.pixels.data();
    for (uint32_t r = 0; r < 128; ++r) {
        for (uint32_t c = 0; c < 128; ++c, p += 4) {
            // The mask by 31 restarts the coordinate every 32 texels, which makes the 4 x 4 grid.
            // A cell's centre lies between texels 15 and 16, hence 15.5.
            const float dx = float(c & 31) - 15.5f;
            const float dy = float(r & 31) - 15.5f;
            // The four bytes are set together, so red, which the cutout binding reads, is 0 in a
            // hole and 255 outside. An offset of (9.5, 0.5) gives 90.5 and is a hole; (10.5, 0.5)
            // gives 110.5 and is not.
            std::memset(p, dx * dx + dy * dy < 100 ? 0 : 255, 4);
        }
    }
    return texture;
}

Texture makeNoiseTexture(uint64_t id) {
    Texture texture = makePixelTexture(id, "m2_noise_4096", 0, kPixelFormatRgba8, 4096, 4096);
    // The seed is fixed, so repeated calls fill the 64 MiB with the same texels.
    fillXorshift(texture, 0x9E3779B9u, true);
    return texture;
}

Texture makeMemTexture(uint64_t id, uint32_t side) {
    // Checked before the side x side x 4 bytes are allocated.
    if (side > kMaxImageSide)
        throwError(
            format("m2_mem_srgb: texture side %u is out of range (each side must be 1..%u)", side, kMaxImageSide));
    Texture texture = makePixelTexture(id, "m2_mem_srgb", 1, kPixelFormatRgba8, side, side);
    fillXorshift(texture, 0x2545F491u, false);
    return texture;
}

// The modes share material values, light, camera and job, so their images can be compared
// directly. A value other than 0 or 1 gives the flat plane without a normal map.
Scene makeNormalMapScene(int mode) {
    Scene scene;
    scene.meshes.push_back(mode == 1 ? makePlaneMesh(1, "displaced_grid", 512, true)
                                     : makePlaneMesh(1, "flat_plane", 1, false));
    Material material = makeNamedMaterial(1, "nm_material");
    material.base_color = {0.7f, 0.7f, 0.7f};
    material.specular_roughness = 0.25f;
    if (mode == 0) {
        scene.textures.push_back(makeHeightNormalTexture(1));
        // The last field is the texture's id. The binding is added before the material is pushed,
        // because push_back stores a copy and later changes would not reach the scene.
        material.bindings.push_back({kWordGeometryNormal, 0, 1});
    }
    scene.materials.push_back(material);
    scene.instances.push_back(makeInstance(1, 1, 1, "plane", kIdentityTransform));
    // A grazing light about 12 degrees above the plane.
    scene.lights.push_back(makeAimedLight(1, "grazing_key", kLightRect, {-4, 0.85f, 0}, {0, 0, 0}, 1, 1, 20,
                                          kLightUnitsImage, false, true));
    setEnvironment(scene, kEnvConstant, {0.05f, 0.05f, 0.05f}, 1.0f);
    setLookAtCamera(scene, {0, 2.2f, 1.6f}, {0, 0, 0}, {0, 1, 0}, 50, 0);
    setJob(scene, 512, 512, 1024, 8);
    return scene;
}

Scene makeTexturedScene() {
    Scene scene;
    scene.meshes.push_back(makePlaneMesh(1, "quad", 1, false));
    scene.meshes.push_back(
        makeQuadMesh(2, "ground", {{{{-20, 0, -20}, {-20, 0, 20}, {20, 0, 20}, {20, 0, -20}}}}, 1.0f));
    Texture checker = makeCheckerTexture(1);
    Texture mask = makeCutoutMaskTexture(2);
    // Moved rather than copied to avoid duplicating the pixel buffers; the locals are not used
    // again.
    scene.textures.push_back(std::move(checker));
    scene.textures.push_back(std::move(mask));

    Material cutout = makeNamedMaterial(1, "textured_cutout");
    cutout.specular_roughness = 0.4f;
    // Base colour, and opacity from the mask's red channel.
    cutout.bindings = {{kWordBaseColor, 0, 1}, {kWordGeometryOpacity, kBindingChannelRed, 2}};
    scene.materials.push_back(cutout);
    Material ground = makeNamedMaterial(2, "ground_grey");
    ground.base_color = {0.5f, 0.5f, 0.5f};
    ground.specular_weight = 0;
    scene.materials.push_back(ground);

    // The plane stood upright, facing +Z, centred at (0, 1.5, 0).
    scene.instances.push_back(makeInstance(1, 1, 1, "textured_quad", {1, 0, 0, 0, 0, 0, -1, 1.5f, 0, 1, 0, 0}));
    scene.instances.push_back(makeInstance(2, 2, 2, "ground", kIdentityTransform));
    scene.lights.push_back(
        makeAimedLight(1, "key", kLightRect, {1.5f, 4, 3}, {0, 1.5f, 0}, 1, 1, 25, kLightUnitsImage, false, true));
    setEnvironment(scene, kEnvConstant, {0.2f, 0.22f, 0.25f}, 1.0f);
    setLookAtCamera(scene, {0, 1.6f, 4.5f}, {0, 1.2f, 0}, {0, 1, 0}, 45, 0);
    setJob(scene, 512, 512, 256, 8);
    return scene;
}

Scene makeMipScene(uint32_t width) {
    // Only the emission of the noise plane, seen at a grazing angle: every level of detail in one frame.
    Scene scene = planeScene("plane");
    scene.textures.push_back(makeNoiseTexture(1));
    Material material = makeNamedMaterial(1, "emissive_noise");
    // Base and specular are off and there is no environment, so a pixel shows the filtered texture
    // and no shading.
    material.base_weight = 0;
    material.specular_weight = 0;
    material.emission_luminance = 1.0f;
    material.bindings.push_back({kWordEmissionColor, 0, 1});
    scene.materials.push_back(material);
    scene.instances.push_back(makeInstance(1, 1, 1, "plane", scaleAt(2, {0, 0, 0})));
    setEnvironment(scene, kEnvNone, {1, 1, 1}, 1.0f);
    setLookAtCamera(scene, {0, 1.1f, 2.6f}, {0, 0, -0.6f}, {0, 1, 0}, 70, 0);
    // 9/16 of the width in 64 bits, so a huge width cannot wrap into a small valid height.
    const uint64_t height = (uint64_t(width) * 9) >> 4;
    setJob(scene, width, height > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(height), 16, 1);
    return scene;
}

Scene makeMemScene(uint32_t side) {
    Scene scene = planeScene("plane");
    // A side that is too large throws here, before the scene gets its texture. At the default side
    // of 8192 the pixels take 256 MiB.
    scene.textures.push_back(makeMemTexture(1, side));
    Material material = makeNamedMaterial(1, "textured");
    material.specular_weight = 0;
    material.bindings.push_back({kWordBaseColor, 0, 1});
    scene.materials.push_back(material);
    scene.instances.push_back(makeInstance(1, 1, 1, "plane", kIdentityTransform));
    setEnvironment(scene, kEnvConstant, {1, 1, 1}, 1.0f);
    scene.colour.builtinSpace = 1;  // ACEScg
    setLookAtCamera(scene, {0, 2, 2}, {0, 0, 0}, {0, 1, 0}, 50, 0);
    // The image is tiny, with one sample per pixel, so the texture dominates the memory used.
    setJob(scene, 64, 64, 1, 2);
    return scene;
}

}  // namespace quorin
