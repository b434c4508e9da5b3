// What the shaders read: the records in the storage buffers after a load, read back.
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>

#include "render/gpu/tests/gpu_test_support.h"
#include "render/pt/tests/pt_test_scenes.h"

namespace quorin {
namespace {

using testing::readRecords;

// Each test builds a small Scene, loads it into a PathTracer and copies the storage buffers back
// through readRecords, comparing them with values worked out by hand. Nothing is rendered, so a
// failure points at load and its packing, not at the shaders. The checks centre on the links
// between records: offsets from a mesh into shared arrays, material ids turned into indices, and
// flags that say which optional data a mesh has. buf dereferences what bindingBuffer returns, so
// the tests call it after load and for bindings that have a buffer.
const GpuBuffer& buf(const PathTracer& pt, uint32_t binding) { return *pt.bindingBuffer(binding); }

class PathTracerRecords : public testing::GpuTest {};

TEST_F(PathTracerRecords, MeshesWithoutExtrasGiveSmallBuffersAndZeroOffsets) {
    Scene s = testing::oneSquareScene();
    // squareMesh supplies uv set 0 by default. It is cleared here because one mesh with uvs would
    // be enough to put real data in kBindUvs.
    s.meshes[0].uvs[0].clear();
    s.meshes.push_back(testing::squareMesh(2, 1, -3, false));
    s.instances.push_back(testing::instanceOf(101, 2, {}));
    PathTracer pt;
    pt.load(ctx, s, false);
    // No mesh fills these four arrays, yet each binding still has a 16-byte buffer behind it.
    for (uint32_t b : {kBindNormals, kBindTriSlots, kBindUvs, kBindTangents}) {
        EXPECT_EQ(buf(pt, b).size, 16u) << "binding " << b;
    }
    const auto meshes = readRecords<MeshGpu>(ctx, buf(pt, kBindMeshes));
    ASSERT_EQ(meshes.size(), 2u);
    // Offsets count whole elements: the first square has 4 vertices and 2 triangles, so the second
    // starts at 4 and 2, not at float 12 or index 6.
    EXPECT_EQ(meshes[1].vtxOffset, 4u);
    EXPECT_EQ(meshes[1].triOffset, 2u);
    EXPECT_EQ(meshes[1].slotOffset, 0u);
    EXPECT_EQ(meshes[1].flags, 0u);
    EXPECT_EQ(meshes[1].uvOffset.x, 0u);
    // Positions end with the light quad; indices stay mesh-local.
    const auto positions = readRecords<float>(ctx, buf(pt, kBindPositions));
    ASSERT_EQ(positions.size(), (4 + 4 + 4) * 3u);
    // The two meshes hold vertices 0 to 7, so the quad starts at float 24 and float 27 is the x of
    // its second vertex.
    EXPECT_FLOAT_EQ(positions[8 * 3 + 3], 1.0f);  // quad vertex (1, 0, 0)
    const auto indices = readRecords<uint32_t>(ctx, buf(pt, kBindIndices));
    ASSERT_EQ(indices.size(), 18u);
    // This is the first index of the second mesh. Rebased indices would give 4 here; with 0, a
    // reader has to add vtxOffset itself.
    EXPECT_EQ(indices[6], 0u);
    EXPECT_EQ((std::vector<uint32_t>(indices.end() - 6, indices.end())), (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
}

TEST_F(PathTracerRecords, NormalsUvsSlotsAndTangentsLineUpWithTheirMeshes) {
    Scene s;
    Mesh a = testing::squareMesh(1, 1, 0);
    a.normals = {1, 2, 3, 4};
    Mesh b = testing::squareMesh(2, 1, 0);  // no normals
    b.uvs[0].clear();
    b.uvs[2] = {0, 0, 1, 0, 1, 1, 0, 1};
    b.triSlots = {0, 1};
    b.tangents.assign(16, 0.5f);
    Mesh c = testing::squareMesh(3, 1, 0);
    c.normals = {5, 6, 7, 8};
    s.meshes = {a, b, c};
    for (uint64_t i = 1; i <= 3; ++i) s.instances.push_back(testing::instanceOf(i, i, {}));
    PathTracer pt;
    pt.load(ctx, s, false);

    const auto normals = readRecords<uint32_t>(ctx, buf(pt, kBindNormals));
    // Once one mesh has normals, those without get zeros, one per vertex. Mesh b's four zeros keep
    // mesh c's normals at element 8, equal to its vertex offset; without them c would read past
    // its own data.
    EXPECT_EQ(normals, (std::vector<uint32_t>{1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8}));
    const auto meshes = readRecords<MeshGpu>(ctx, buf(pt, kBindMeshes));
    EXPECT_EQ(meshes[0].flags, kMeshHasNormals | kMeshHasUv0);
    // The flag of uv set n is kMeshHasUv0 shifted left by n, so a mesh with only set 2 leaves the
    // bit of set 0 clear.
    EXPECT_EQ(meshes[1].flags, kMeshHasSlots | (kMeshHasUv0 << 2) | kMeshHasTangents);
    EXPECT_EQ(meshes[1].uvOffset.z, 4u);  // after mesh a's four pairs
    EXPECT_EQ(meshes[1].tanOffset, 0u);
    // All uv sets share one buffer: four pairs from set 0 of a, then four from set 2 of b, put c
    // at 8.
    EXPECT_EQ(meshes[2].uvOffset.x, 8u);
    EXPECT_EQ(meshes[2].slotOffset, 2u);                                    // counts on for meshes without slots
    const auto slots = readRecords<uint32_t>(ctx, buf(pt, kBindTriSlots));  // 16 bytes at least
    EXPECT_EQ(std::vector<uint32_t>(slots.begin(), slots.begin() + 2), (std::vector<uint32_t>{0, 1}));
}

TEST_F(PathTracerRecords, InstancesMaterialsAndTextureEntries) {
    Scene s = testing::oneSquareScene();
    s.colour.nitsPerUnit = 4;
    Material& m = s.materials[0];
    m.emission_luminance = 8;
    m.round_edges_radius = 0.25f;
    Texture t;
    t.id = 70;
    t.pixelFormat = kPixelFormatRgba8;
    t.width = t.height = 1;
    t.pixels = {255, 255, 255, 255};
    s.textures = {t};
    m.bindings = {TextureBinding{1, 0, 70}, TextureBinding{40, 0, 70}, TextureBinding{14, 2, 99},
                  TextureBinding{10, 0x101, 70}};
    Instance& inst = s.instances[0];
    // Rows of a 3 x 4 matrix with the translation (1, 2, 3) in the last column; the rest is a
    // scale of 2, 2 and 0.
    inst.transforms[0] = {2, 0, 0, 1, 0, 2, 0, 2, 0, 0, 0, 3};  // flat: determinant 0
    inst.materialIds = {10, 555};                               // an unknown id takes the default material
    inst.flags = 5;
    inst.userId = 77;
    inst.randomSeed = 78;
    PathTracer pt;
    pt.load(ctx, s, false);

    const auto mats = readRecords<MatGpu>(ctx, buf(pt, kBindMaterials));
    ASSERT_EQ(mats.size(), 2u);
    EXPECT_FLOAT_EQ(mats[0].p[0].y, 0.18f);  // the grey default comes first
    EXPECT_FLOAT_EQ(mats[1].p[6].y, 2.0f);   // emission 8 / 4 nits per unit
    EXPECT_FLOAT_EQ(mats[1].p[7].w, 0.0f);   // word 31
    EXPECT_EQ(mats[1].info.x, 0u);
    EXPECT_EQ(mats[1].info.y, 2u);  // parameter 40 and the unknown texture are dropped
    EXPECT_EQ(mats[1].info.z, 0u);
    // info holds integers, so the radius travels as its bit pattern. A numeric conversion would
    // turn 0.25 into 0.
    EXPECT_EQ(std::bit_cast<float>(mats[1].info.w), 0.25f);
    const auto entries = readRecords<GpuUint4>(ctx, buf(pt, kBindMatTex));
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[0].x, 1u);
    EXPECT_EQ(entries[0].y, 0u);
    // Kept bindings are packed without gaps in their original order, so the fourth binding lands
    // in entry 1.
    EXPECT_EQ(entries[1].x, 10u);
    EXPECT_EQ(entries[1].z, 0x101u);
    EXPECT_EQ(pt.features(), kFeatureTextures | kFeatureSpecular);  // the grey default has specular

    const auto insts = readRecords<InstGpu>(ctx, buf(pt, kBindInstances));
    ASSERT_EQ(insts.size(), 1u);
    EXPECT_FLOAT_EQ(insts[0].m0.w, 1);
    EXPECT_FLOAT_EQ(insts[0].m2.w, 3);
    // The cofactor for z is 2 * 2 - 0 * 0 = 4 and for x it is 2 * 0 - 0 * 0 = 0. Dividing by the
    // determinant, as an inverse does, would divide by zero for this flat instance.
    EXPECT_FLOAT_EQ(insts[0].n2.z, 4);  // undivided cofactor
    EXPECT_FLOAT_EQ(insts[0].n0.x, 0);
    EXPECT_EQ(insts[0].matOffset, 0u);
    EXPECT_EQ(insts[0].matCount, 2u);
    EXPECT_EQ(insts[0].flags, 5u);
    EXPECT_EQ(insts[0].userId, 77u);
    EXPECT_EQ(insts[0].randomSeed, 78u);
    const auto instMaterials = readRecords<uint32_t>(ctx, buf(pt, kBindInstMaterials));
    // Ids become record indices: 10 is the scene's first material, at 1 behind the default, and
    // the unknown 555 falls back to 0.
    EXPECT_EQ(std::vector<uint32_t>(instMaterials.begin(), instMaterials.begin() + 2), (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(pt.loadStats().cutoutInstances, 0u);
}

TEST_F(PathTracerRecords, LightsAndTheirSelection) {
    Scene s = testing::oneSquareScene();
    Light l1, l2;
    l1.id = 1;
    l1.intensity = 1;
    l2.id = 2;
    l2.intensity = 3;
    l2.lightGroup = 9;
    s.lights = {l1, l2};
    PathTracer pt;
    pt.load(ctx, s, false);
    const auto lights = readRecords<LightGpu>(ctx, buf(pt, kBindLights));
    ASSERT_EQ(lights.size(), 2u);
    // The lights differ in intensity but not in size, so their selection chances are 1 / (1 + 3)
    // and 3 / (1 + 3).
    EXPECT_FLOAT_EQ(lights[0].radianceSel.w, 0.25f);
    EXPECT_FLOAT_EQ(lights[1].radianceSel.w, 0.75f);
    EXPECT_FLOAT_EQ(lights[1].radianceSel.x, 3.0f);
    EXPECT_EQ(lights[1].extra.x, 9u);
    EXPECT_EQ(std::bit_cast<uint32_t>(lights[0].nrmFlags.w), kLightGpuRightAngled);
    const auto alias = readRecords<AliasGpu>(ctx, buf(pt, kBindAlias));
    ASSERT_EQ(alias.size(), 2u);
    // Each of the two cells is drawn half the time. Cell 0 keeps light 0 with chance 0.5 and
    // otherwise gives light 1, so light 0 gets 0.5 * 0.5 = 0.25, matching radianceSel.w.
    EXPECT_FLOAT_EQ(alias[0].prob, 0.5f);
    EXPECT_EQ(alias[0].alias, 1u);
    EXPECT_EQ(buf(pt, kBindEnvAlias).size, 16u);  // no dome
}

}  // namespace
}  // namespace quorin

namespace quorin {
namespace {

// With an OpenColorIO configuration: an 8-bit texture whose conversion needs the CPU goes up
// as RGBA32F, an sRGB one stays 8-bit with the curve in the image format, and input colours
// reach the materials converted.
class PathTracerColour : public testing::GpuTest {};

TEST_F(PathTracerColour, OcioTexturesAndInputColours) {
    Scene s = testing::oneSquareScene();
    s.colour.ocioConfig = std::string(std::getenv("QUORIN_SOURCE_DIR")) + "/render/colour/tests/configs/studio.ocio";
    s.colour.renderingSpaceName = "lin_rec709";
    s.colour.inputSpaceName = "srgb_texture";
    s.materials[0].base_color = {0.5f, 0.5f, 0.5f};
    for (uint64_t id : {1, 2}) {
        Texture t;
        t.id = id;
        t.name = id == 1 ? "log" : "srgb";
        // Both textures have the same size, format and bytes, so the colour space alone accounts
        // for their different image formats.
        t.colourSpaceName = id == 1 ? "log_space" : "srgb_texture";
        t.pixelFormat = kPixelFormatRgba8;
        t.width = t.height = 2;
        t.pixels.assign(16, 128);
        s.textures.push_back(t);
    }
    // The capture has to exist before load, which writes the lines checked below.
    testing::LogCapture log;
    PathTracer pt;
    pt.load(ctx, s, false);
    EXPECT_TRUE(
        log.containsPrefix("texture 0: 2x2, 2 mips, RGBA32F, colour 'log_space' (TEXR): OCIO per texel on the CPU"));
    EXPECT_TRUE(log.containsPrefix("texture 1: 2x2, 2 mips, RGBA8 sRGB, colour 'srgb_texture' (TEXR): sRGB curve"));
    EXPECT_EQ(pt.textures().images[0].format, VK_FORMAT_R32G32B32A32_SFLOAT);
    EXPECT_EQ(pt.textures().images[1].format, VK_FORMAT_R8G8B8A8_SRGB);
    const auto mats = readRecords<MatGpu>(ctx, buf(pt, kBindMaterials));
    // The sRGB curve takes 0.5 to ((0.5 + 0.055) / 1.055)^2.4, about 0.2140. Record 1 is the
    // scene's material, since the default holds record 0.
    EXPECT_NEAR(mats[1].p[0].y, 0.2140411f, 2e-4f);
}

}  // namespace
}  // namespace quorin
