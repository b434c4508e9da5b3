/*
 * Builds each procedural test scene through its factory and pins down what a renderer would see:
 * names, record ids, counts, transforms, texel bytes and settings. The scenes come from plain
 * factory functions, so the tests share no state and can run in any order. Small helpers pull an
 * axis, a texel or a record out of a scene, and validateScene serves as the general check,
 * throwing Error when it refuses one. Bad arguments are tested through the exact error text. Most
 * expected values are literals, so a deliberate change to a scene has to be repeated here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "common/error.h"
#include "common/scene/material_block.h"
#include "common/scene/validate.h"
#include "common/test_scenes/m1_scenes.h"
#include "common/test_scenes/m2_light_scenes.h"
#include "common/test_scenes/m2_material_scenes.h"
#include "common/test_scenes/m2_texture_scenes.h"
#include "common/test_scenes/scene_sets.h"
#include "common/testing/error_of.h"

namespace quorin {
namespace {

using testing::errorOf;

// The matrix is stored row by row, four floats to a row, so a column is gathered at a stride of 4.
// Columns 0 to 2 are the local axes in world space and column 3 is the translation: c = 3 reads
// m[3], m[7] and m[11].
Vec3 column(const Transform3x4& m, int c) { return {m[c], m[4 + c], m[8 + c]}; }

// A failure is reported at these lines, not at the caller's, so only the values or an enclosing
// SCOPED_TRACE tell which call it was.
void expectNear(Vec3 a, Vec3 b, float tolerance = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Rows are tightly packed. With width 16 and 4 bytes per pixel, row 1, column 2 starts at byte (16
// + 2) * 4 = 72. The row is widened to 64 bits before multiplying so large textures do not wrap.
// The pointer lives only as long as the texture's pixels, and the caller keeps row and col in
// range.
const uint8_t* texel(const Texture& t, uint32_t row, uint32_t col) {
    return t.pixels.data() + (uint64_t(row) * t.width + col) * pixelFormatBytes(t.pixelFormat);
}

// Ids are looked up by search because they are not vector positions. A missing id records a
// non-fatal failure and yields the first record, so the test can go on with a valid reference; the
// list must therefore hold at least one record.
template <class Record>
const Record& byId(const std::vector<Record>& records, uint64_t id) {
    for (const Record& r : records)
        if (r.id == id) return r;
    ADD_FAILURE() << "no record " << id;
    return records.front();
}

TEST(M1Scenes, NamesSizesAndValidity) {
    const std::vector<NamedScene> scenes = makeM1Scenes();
    // The order of the rows matters, since scenes are compared by position. "unique" counts a mesh
    // once, "instanced" once per use: ggx_spheres has 36480 + 2 unique triangles and 5 * 36480 + 2
    // = 182402 instanced, and big_1m has 16 * 2067840 + 2 = 33085442.
    const struct {
        const char* name;
        size_t meshes, instances;
        uint64_t unique, instanced;
        size_t lights;
        uint32_t width, height;
    } expected[] = {
        {"cornell_box", 7, 7, 30, 30, 1, 512, 512},
        {"furnace_lambert", 1, 1, 65024, 65024, 0, 256, 256},
        {"furnace_ggx_r010", 1, 1, 65024, 65024, 0, 256, 256},
        {"furnace_ggx_r025", 1, 1, 65024, 65024, 0, 256, 256},
        {"furnace_ggx_r050", 1, 1, 65024, 65024, 0, 256, 256},
        {"furnace_ggx_r075", 1, 1, 65024, 65024, 0, 256, 256},
        {"furnace_ggx_r100", 1, 1, 65024, 65024, 0, 256, 256},
        {"ggx_spheres", 2, 6, 36482, 182402, 1, 1280, 512},
        {"big_1m", 5, 65, 2067842, 33085442, 1, 1920, 1080},
    };
    // Fatal on purpose: the loop and the conductor check below index scenes by the table's size.
    ASSERT_EQ(scenes.size(), std::size(expected));
    for (size_t i = 0; i < scenes.size(); ++i) {
        const Scene& s = scenes[i].scene;
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(scenes[i].name, expected[i].name);
        EXPECT_EQ(s.meshes.size(), expected[i].meshes);
        EXPECT_EQ(s.instances.size(), expected[i].instances);
        EXPECT_EQ(s.triangleCount(), expected[i].unique);
        EXPECT_EQ(s.instancedTriangleCount(), expected[i].instanced);
        EXPECT_EQ(s.lights.size(), expected[i].lights);
        EXPECT_EQ(s.settings.width, expected[i].width);
        EXPECT_EQ(s.settings.height, expected[i].height);
        EXPECT_EQ(s.settings.rrDepth, 3u);
        EXPECT_EQ(s.settings.indirectClamp, 0.0f);
        EXPECT_TRUE(s.hasCamera && s.hasEnvironment && s.hasSettings);
        EXPECT_NO_THROW(validateScene(s));
    }
    const char* conductors[] = {"white_conductor_r0.10", "white_conductor_r0.25", "white_conductor_r0.50",
                                "white_conductor_r0.75", "white_conductor_r1.00"};
    // The furnace_ggx scenes sit at positions 2 to 6 of the table, in the same order of rising
    // roughness as these names.
    for (int k = 0; k < 5; ++k) EXPECT_EQ(scenes[2 + k].scene.materials[0].name, conductors[k]);
}

TEST(M1Scenes, CornellBoxInMetres) {
    const Scene box = makeCornellBox();
    const Mesh& floor = box.meshes[0];
    EXPECT_EQ(floor.name, "floor");
    // The bounds start far outside the room, so the first vertex replaces them all.
    float minX = 1e9f, maxX = -1e9f, minZ = 1e9f, maxZ = -1e9f;
    for (size_t v = 0; v < floor.vertexCount(); ++v) {
        minX = std::min(minX, floor.positions[3 * v]);
        maxX = std::max(maxX, floor.positions[3 * v]);
        minZ = std::min(minZ, floor.positions[3 * v + 2]);
        maxZ = std::max(maxZ, floor.positions[3 * v + 2]);
    }
    EXPECT_FLOAT_EQ(minX, 0);
    EXPECT_FLOAT_EQ(maxX, 0.5528f);
    EXPECT_FLOAT_EQ(minZ, 0);
    EXPECT_FLOAT_EQ(maxZ, 0.5592f);
    EXPECT_EQ(box.instances[5].name, "short_block");
    EXPECT_EQ(box.instances[3].materialIds, std::vector<uint64_t>{3});  // green wall
    const Light& light = box.lights[0];
    // Compared exactly, without tolerance. Column 2, the light's local Z, is (0, 1, 0); the light
    // shines along its negative Z, so this one faces straight down.
    EXPECT_EQ(light.transform, (Transform3x4{1, 0, 0, 0.278f, 0, 0, 1, 0.5483f, 0, -1, 0, 0.2795f}));
    // Element 7 is the height of the light, which must stay 0.0005 under 0.5488 rather than
    // coincide with it.
    EXPECT_NEAR(0.5488f - light.transform[7], 0.0005f, 1e-6f);
    EXPECT_EQ(box.environment.type, kEnvNone);
}

// Checks two instances near opposite ends of the 8 x 8 grid, which fix its numbering and spacing.
// For sphere_i_j, both fit id = 1 + i + 8 * j and a centre at -4.2 + 1.2 * i in x and -4.2 + 1.2 *
// j in z: sphere_1_0 has id 2 and x = -3.0, sphere_7_7 has id 64 and x = 4.2.
TEST(M1Scenes, Big1mPlacement) {
    const Scene big = makeBig1mScene();
    const Instance& second = byId(big.instances, 2);
    EXPECT_EQ(second.name, "sphere_1_0");
    EXPECT_EQ(second.meshId, 2u);
    EXPECT_EQ(second.materialIds, std::vector<uint64_t>{4});
    expectNear(column(second.transforms[0], 3), {-3.0f, 0.55f, -4.2f});
    const Instance& last = byId(big.instances, 64);
    EXPECT_EQ(last.name, "sphere_7_7");
    EXPECT_EQ(last.meshId, 3u);
    EXPECT_EQ(last.materialIds, std::vector<uint64_t>{1});
    expectNear(column(last.transforms[0], 3), {4.2f, 0.55f, 4.2f});
    EXPECT_EQ(byId(big.materials, 4).name, "steel");
    // Mesh ids run one ahead of the number in the name, which is why sphere_1_0 above refers to
    // mesh 2.
    EXPECT_EQ(byId(big.meshes, 2).name, "hipoly_sphere_1");
    expectNear(column(big.lights[0].transform, 2), {0, 0.8f, 0.6f});
}

TEST(M1Scenes, GgxSpheresGold) {
    const Scene s = makeGgxSpheres();
    EXPECT_EQ(byId(s.materials, 1).name, "gold_r0.05");
    EXPECT_EQ(byId(s.materials, 5).name, "gold_r1.00");
    EXPECT_EQ(byId(s.instances, 3).name, "sphere_r0.40");
    expectNear(column(byId(s.instances, 5).transforms[0], 3), {5, 1, 0});
    // The key light emits down and towards -Z.
    expectNear(column(s.lights[0].transform, 2), normalize({0, 0.8944f, 0.4472f}));
}

TEST(M2MaterialScenes, LobesAndFurnaces) {
    for (const std::string& lobe : m2LobeNames()) {
        SCOPED_TRACE(lobe);
        const Scene scene = makeLobeScene(lobe);
        EXPECT_EQ(scene.materials[0].name, "m2_" + lobe);
        EXPECT_EQ(scene.lights.size(), 1u);
        EXPECT_NO_THROW(validateScene(scene));
    }
    // With base and specular weight at zero, emitted light is not mixed with reflection from those
    // two lobes.
    const Material emission = makeLobeMaterial("emission");
    EXPECT_EQ(emission.base_weight, 0.0f);
    EXPECT_EQ(emission.specular_weight, 0.0f);
    EXPECT_EQ(emission.emission_luminance, 3.0f);
    EXPECT_EQ(emission.emission_color, (Rgb{1.0f, 0.6f, 0.3f}));

    // The opacity lobe has to be the diffuse one with nothing but its opacity changed. After that
    // one value and the name are copied over, the packed blocks must match word for word, so drift
    // in any packed parameter shows up. Bindings are compared separately, by count.
    Material diffuse = makeLobeMaterial("diffuse");
    const Material opacity = makeLobeMaterial("opacity");
    EXPECT_EQ(opacity.geometry_opacity, 0.4f);
    diffuse.geometry_opacity = 0.4f;
    diffuse.name = opacity.name;
    EXPECT_EQ(materialBlockWords(diffuse), materialBlockWords(opacity));
    EXPECT_EQ(diffuse.bindings.size(), opacity.bindings.size());

    // Furnace materials are variants, not copies, of the lobe materials: here glass gets a white
    // transmission colour and zero depth so that it adds no tint, and opacity becomes 0.5 where
    // the lobe scene uses 0.4.
    const Scene glass = makeLobeFurnace("glass");
    const Material& g = glass.materials[0];
    EXPECT_EQ(g.name, "furnace_glass");
    EXPECT_EQ(g.transmission_depth, 0.0f);
    EXPECT_EQ(g.transmission_color, (Rgb{1, 1, 1}));
    EXPECT_EQ(g.specular_roughness, 0.1f);
    EXPECT_EQ(g.specular_ior, 1.5f);
    EXPECT_EQ(glass.settings.maxDepth, 128u);
    EXPECT_EQ(makeLobeFurnace("coat").materials[0].coat_darkening, 1.0f);
    EXPECT_EQ(makeLobeFurnace("coat").materials[0].coat_color, (Rgb{1, 1, 1}));
    EXPECT_EQ(makeLobeFurnace("opacity").materials[0].geometry_opacity, 0.5f);

    // Names are case-sensitive, and both factories report an unknown one in the same words. Had a
    // call not thrown, errorOf would return "(no error)" and the comparison would still fail.
    EXPECT_EQ(errorOf([] { makeLobeMaterial("Diffuse"); }), "unknown M2 lobe 'Diffuse'");
    EXPECT_EQ(errorOf([] { makeLobeFurnace("plastic"); }), "unknown M2 lobe 'plastic'");
}

TEST(M2MaterialScenes, ConcaveBoxFacesTheCamera) {
    const Scene box = makeConcaveFurnace();
    const Mesh& mesh = box.meshes[0];
    EXPECT_EQ(mesh.vertexCount(), 20u);
    // 30 indices make the ten triangles the loop below reads, hence the fatal check; with 20
    // vertices that is four vertices and two triangles for each of five sides.
    ASSERT_EQ(mesh.indices.size(), 30u);
    EXPECT_EQ(box.settings.maxDepth, 256u);
    const Vec3 eye = column(box.camera.transform, 3);
    for (size_t t = 0; t < 10; ++t) {
        auto v = [&](int k) {
            const uint32_t i = mesh.indices[3 * t + k];
            return Vec3{mesh.positions[3 * i], mesh.positions[3 * i + 1], mesh.positions[3 * i + 2]};
        };
        // The cross product gives the normal implied by the winding order. A positive dot product
        // with the direction to the eye means the triangle is counter-clockwise as seen from the
        // camera, so reversing two indices of any triangle fails here.
        EXPECT_GT(dot(cross(v(1) - v(0), v(2) - v(0)), eye - v(0)), 0.0f) << "triangle " << t;
    }
    EXPECT_NO_THROW(validateScene(box));
}

TEST(M2TextureScenes, ProceduralTexels) {
    // The three samples fit squares of 8 texels whose colour follows the parity of row / 8 + col /
    // 8: (0, 0) gives 0, (0, 8) gives 1 and (8, 8) gives 2, which is the first colour again.
    const Texture checker = makeCheckerTexture(1);
    EXPECT_EQ(std::vector<uint8_t>(texel(checker, 0, 0), texel(checker, 0, 0) + 4),
              (std::vector<uint8_t>{40, 90, 160, 255}));
    EXPECT_EQ(std::vector<uint8_t>(texel(checker, 0, 8), texel(checker, 0, 8) + 4),
              (std::vector<uint8_t>{230, 200, 60, 255}));
    EXPECT_EQ(std::vector<uint8_t>(texel(checker, 8, 8), texel(checker, 8, 8) + 4),
              (std::vector<uint8_t>{40, 90, 160, 255}));
    EXPECT_EQ(checker.colourSpace, 1u);

    const Texture mask = makeCutoutMaskTexture(2);
    // Texels 15 and 16 lie on both sides of the middle of a 32-texel cell, and column 47 is 15 +
    // 32, the same spot one cell further on. Only the first pair is spelled out; the others take
    // its type.
    for (auto [r, c] : {std::pair{15, 15}, {16, 16}, {15, 47}})
        EXPECT_EQ(std::memcmp(texel(mask, r, c), "\0\0\0\0", 4), 0) << r << "," << c;
    EXPECT_EQ(std::memcmp(texel(mask, 0, 0), "\xff\xff\xff\xff", 4), 0);
    EXPECT_EQ(mask.colourSpace, 0u);

    const Texture mem = makeMemTexture(1, 16);
    // Repeats the generator's first xorshift step by hand. The state becomes 0xE124B63A, and its
    // top three bytes give red 225, green 36 and blue 182; the low byte is not used and alpha is
    // fixed at 255. Changing the starting value or the shifts in the texture code breaks this.
    uint32_t x = 0x2545F491u;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    EXPECT_EQ(texel(mem, 0, 0)[0], x >> 24);
    EXPECT_EQ(texel(mem, 0, 0)[1], (x >> 16) & 255);
    EXPECT_EQ(texel(mem, 0, 0)[2], (x >> 8) & 255);
    EXPECT_EQ(texel(mem, 0, 0)[3], 255);
    EXPECT_EQ(mem.pixels.size(), 16u * 16 * 4);

    const Texture noise = makeNoiseTexture(1);
    ASSERT_EQ(noise.pixels.size(), 4096u * 4096 * 4);
    // Samples one texel in 9973, about 1700 of the 16.8 million, to keep the test quick. The step
    // is a multiple of 4 bytes, so i stays on a red byte, and being odd in texels it moves through
    // different columns instead of repeating one.
    for (size_t i = 0; i < noise.pixels.size(); i += 4 * 9973) EXPECT_EQ(noise.pixels[i + 2], 255 - noise.pixels[i]);

    const Texture normals = makeHeightNormalTexture(1);
    ASSERT_EQ(normals.pixels.size(), 1024u * 1024 * 16);
    EXPECT_EQ(normals.pixelFormat, kPixelFormatRgba32f);
    float minBlue = 2;
    bool allAlphaOne = true;
    // Results are gathered over the million texels and checked once afterwards, so a bad texture
    // gives one failure, not one per texel.
    for (size_t i = 0; i < normals.pixels.size(); i += 16) {
        float rgba[4];
        // Copied out because the pixels are stored as bytes; reading them through a float pointer
        // would break the aliasing rules.
        std::memcpy(rgba, &normals.pixels[i], 16);
        minBlue = std::min(minBlue, rgba[2]);
        allAlphaOne &= rgba[3] == 1.0f;
    }
    EXPECT_TRUE(allAlphaOne);
    EXPECT_GE(minBlue, 0.9849f);
}

TEST(M2TextureScenes, ScenesAndSizes) {
    const Scene textured = makeTexturedScene();
    ASSERT_EQ(textured.textures.size(), 2u);
    EXPECT_EQ(textured.textures[0].name, "m2_checker.ppm");
    EXPECT_EQ(textured.textures[1].name, "m2_cutout_mask");
    EXPECT_EQ(textured.textures[1].pixels.size(), 65536u);
    ASSERT_EQ(textured.materials[0].bindings.size(), 2u);
    EXPECT_EQ(textured.materials[0].bindings[1].param, 29u);
    EXPECT_EQ(textured.materials[0].bindings[1].flags, 2u);
    // Texture references are record ids, not positions: 2 would be out of range as an index into
    // these two textures.
    EXPECT_EQ(textured.materials[0].bindings[1].textureId, 2u);
    EXPECT_NO_THROW(validateScene(textured));

    // Mode 0 gets its relief from a bound texture on two triangles, mode 1 from 524288 = 2 * 512 *
    // 512 real triangles without a texture, and mode 2 has neither.
    for (int mode : {0, 1, 2}) {
        const Scene s = makeNormalMapScene(mode);
        EXPECT_EQ(s.textures.size(), mode == 0 ? 1u : 0u);
        EXPECT_EQ(s.materials[0].bindings.size(), mode == 0 ? 1u : 0u);
        EXPECT_EQ(s.triangleCount(), mode == 1 ? 524288u : 2u);
        EXPECT_NO_THROW(validateScene(s)) << mode;
    }

    // The height is width * 9 / 16, rounded down: 10000 gives 5625, 64 gives 36, and 1 gives 0,
    // which validation refuses.
    EXPECT_EQ(makeMipScene(1920).settings.height, 1080u);
    EXPECT_EQ(makeMipScene(10000).settings.height, 5625u);
    EXPECT_THROW(validateScene(makeMipScene(1)), Error);  // height 0
    EXPECT_NO_THROW(validateScene(makeMipScene(64)));

    EXPECT_EQ(makeMemScene(16).textures[0].width, 16u);
    EXPECT_EQ(makeMemScene(16).colour.builtinSpace, 1u);
    // The whole expression is under test, so the Error may come from building the scene or from
    // validating it.
    EXPECT_THROW(validateScene(makeMemScene(0)), Error);
    // Refused before side x side x 4 bytes are asked for.
    EXPECT_EQ(errorOf([] { makeMemScene(100000); }),
              "m2_mem_srgb: texture side 100000 is out of range (each side must be 1..32768)");
}

TEST(M2LightScenes, LightsAndStillLife) {
    for (const std::string& kind : m2LightKinds()) EXPECT_NO_THROW(validateScene(makeLightScene(kind))) << kind;

    const Scene multi = makeLightScene("multi");
    ASSERT_EQ(multi.lights.size(), 3u);
    const Light& top = multi.lights[0];
    EXPECT_EQ(top.name, "A_top");
    // Local Z points up, so the light shines down. The three axes checked here form a right-handed
    // set (Z cross X is Y), meaning the light is rotated, not mirrored.
    expectNear(column(top.transform, 2), {0, 1, 0});
    expectNear(column(top.transform, 0), {0, 0, 1});  // the 1.4 m side along Z
    expectNear(column(top.transform, 1), {1, 0, 0});
    EXPECT_EQ(multi.lights[1].name, "C_hidden");
    // Equality, not a bit test: the camera-visible flag must be absent, unlike on the disk light
    // below.
    EXPECT_EQ(multi.lights[1].flags, kLightTwoSided);
    // White colour leaves the temperature alone to set the tint.
    EXPECT_EQ(multi.lights[2].temperature, 3000.0f);
    EXPECT_EQ(multi.lights[2].colour, (Rgb{1, 1, 1}));
    EXPECT_EQ(multi.lights[2].type, kLightDisk);
    EXPECT_EQ(makeLightScene("disk").lights[0].units, kLightUnitsLumens);
    EXPECT_EQ(makeLightScene("disk").lights[0].flags, kLightTwoSided | kLightCameraVisible);

    // Cube and sphere rest on the ground.
    const Scene rect = makeLightScene("rect");
    const Mesh& cube = rect.meshes[2];
    const Transform3x4& m = rect.instances[2].transforms[0];
    // Measures the cube after its instance transform, so rotation, scale and offset all count.
    // Only world height matters, which is the matrix's second row, m[4] to m[7].
    float minY = 1e9f, maxY = -1e9f;
    for (size_t v = 0; v < cube.vertexCount(); ++v) {
        const float y =
            m[4] * cube.positions[3 * v] + m[5] * cube.positions[3 * v + 1] + m[6] * cube.positions[3 * v + 2] + m[7];
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    EXPECT_NEAR(minY, 0.0f, 1e-6f);
    EXPECT_NEAR(maxY, 0.6f, 1e-6f);
    EXPECT_EQ(column(rect.instances[1].transforms[0], 3).y, 0.5f);

    EXPECT_EQ(errorOf([] { makeLightScene("spot"); }), "unknown M2b light variant 'spot'");
}

// The factory only records the image's path: the texture has no pixel format and no pixels, and
// validation must accept that state. The environment refers to it by id 1, and no other light is
// present.
TEST(M2LightScenes, DomeRefersToItsImageByName) {
    const Scene dome = makeDomeScene("m2_dome_sky.exr");
    ASSERT_EQ(dome.textures.size(), 1u);
    EXPECT_EQ(dome.textures[0].path, "m2_dome_sky.exr");
    EXPECT_EQ(dome.textures[0].pixelFormat, kPixelFormatNone);
    EXPECT_TRUE(dome.textures[0].pixels.empty());
    EXPECT_EQ(dome.textures[0].colourSpace, 2u);
    EXPECT_EQ(dome.textures[0].wrap, 4u);
    EXPECT_EQ(dome.environment.type, kEnvDome);
    EXPECT_EQ(dome.environment.domeTexture, 1u);
    EXPECT_TRUE(dome.lights.empty());
    EXPECT_NO_THROW(validateScene(dome));
}

TEST(SceneSets, NamesInOrder) {
    // Builds the whole set just to read its names, so the small widths below keep the mip and mem
    // sets cheap. The names do not follow the width: 64 still gives m2_mip_10k.
    auto names = [](const std::string& set, uint32_t width) {
        std::vector<std::string> out;
        for (const NamedScene& s : makeTestSceneSet(set, width)) out.push_back(s.name);
        return out;
    };
    EXPECT_EQ(names("m2", 0), (std::vector<std::string>{"m2_diffuse", "m2_glossy", "m2_metal", "m2_coat", "m2_glass",
                                                        "m2_thin", "m2_emission", "m2_opacity", "m2_furnace_glossy",
                                                        "m2_furnace_coat", "m2_furnace_glass", "m2_furnace_thin",
                                                        "m2_furnace_opacity", "m2_furnace_concave", "m2_normalmap",
                                                        "m2_normalmap_displaced", "m2_normalmap_flat", "m2_textured"}));
    EXPECT_EQ(names("m2b", 0),
              (std::vector<std::string>{"m2_light_rect", "m2_light_disk", "m2_light_multi", "m2_dome"}));
    EXPECT_EQ(names("tex", 0), std::vector<std::string>{"m2_textured"});
    EXPECT_EQ(names("mip", 64), std::vector<std::string>{"m2_mip_10k"});
    EXPECT_EQ(names("mem", 4), std::vector<std::string>{"m2_mem_8k"});
    for (const char* bad : {"M1", "m3", ""}) EXPECT_FALSE(isTestSceneSet(bad)) << bad;
    EXPECT_EQ(errorOf([] { makeTestSceneSet("M1", 0); }), "--set must be m1, m2, m2b, tex, mip or mem");
}

}  // namespace
}  // namespace quorin
