/*
 * Checks the scene's data types on their own, before validation: the packed octahedral direction
 * encoding, default field values, triangle counts, and id hashing and lookup. Expected values are
 * written out as exact bits or numbers, so a changed default or rounding rule fails here. The id
 * index works on the caller's vector, so the lookup test reads results back through that vector.
 */
#include <gtest/gtest.h>

#include <bit>

#include "common/scene/scene.h"
#include "common/scene/scene_ids.h"

namespace quorin {
namespace {

// The low 16 bits hold u and the high 16 bits hold v, as signed values scaled by 32767. For (0, 0,
// -1) both folded coordinates become +1, giving 0x7FFF in each half. The zero vector yields 0, the
// same word as +z.
TEST(PackOctahedral, KnownDirections) {
    struct Case {
        float x, y, z;
        uint32_t word;
    };
    const Case cases[] = {
        {0, 0, 1, 0x00000000u}, {1, 0, 0, 0x00007FFFu}, {0, 0, -1, 0x7FFF7FFFu},
        {0, 0, 0, 0x00000000u}, {0, 1, 0, 0x7FFF0000u}, {-1, 0, 0, 0x00008001u},  // u = -32767
        {0, 0, 5, 0x00000000u},                                                   // length does not matter
    };
    for (const Case& c : cases) EXPECT_EQ(packOctahedral(c.x, c.y, c.z), c.word) << c.x << "," << c.y << "," << c.z;
}

TEST(PackOctahedral, LowerHemisphereFoldsWithSignOfZeroPositive) {
    // (-1, 0, -1)/2: a = -0.5, b = 0 -> u = -(1 - 0) = -1, v = (1 - 0.5) * +1 = 0.5
    uint32_t w = packOctahedral(-1, 0, -1);
    EXPECT_EQ(static_cast<int16_t>(w & 0xFFFF), -32767);
    EXPECT_EQ(static_cast<int16_t>(w >> 16), 16384);  // 0.5 * 32767 = 16383.5 rounds away
}

TEST(SceneModel, Defaults) {
    Instance inst;
    ASSERT_EQ(inst.transforms.size(), 1u);
    EXPECT_EQ(inst.transforms[0], kIdentityTransform);
    EXPECT_EQ(inst.flags, 7u);
    EXPECT_EQ(inst.reservedId, ~0ull);

    Camera cam;
    EXPECT_EQ(std::bit_cast<uint32_t>(cam.fov), 0x3F490FD8u);
    EXPECT_EQ(std::bit_cast<float>(cam.reserved[3]), 1e30f);
    EXPECT_EQ(cam.pixelAspect, 1.0f);

    Texture tex;
    EXPECT_EQ(tex.colourSpace, 1u);
    EXPECT_EQ(tex.uvTransform, (std::array<float, 6>{1, 0, 0, 0, 1, 0}));

    JobSettings js;
    EXPECT_EQ(js.width, 640u);
    EXPECT_EQ(js.height, 480u);
    EXPECT_EQ(js.indirectClamp, 10.0f);
    EXPECT_EQ(js.noiseScale, 1.0f);

    EXPECT_EQ(pixelFormatBytes(0), 0u);
    EXPECT_EQ(pixelFormatBytes(1), 4u);
    EXPECT_EQ(pixelFormatBytes(2), 16u);
    EXPECT_EQ(pixelFormatBytes(3), 0u);
}

// Nine floats make 3 vertices and six indices make 2 triangles. With three transforms on the first
// instance the instanced total is still 2, not 6.
TEST(SceneModel, TriangleCounts) {
    Scene s;
    Mesh m;
    m.id = 4;
    m.positions.assign(9, 0.0f);
    m.indices = {0, 1, 2, 0, 2, 1};
    s.meshes.push_back(m);
    Instance a;
    a.id = 1;
    a.meshId = 4;
    a.transforms.assign(3, kIdentityTransform);  // counted once
    Instance b;
    b.id = 2;
    b.meshId = 99;  // unknown mesh adds nothing
    s.instances = {a, b};
    EXPECT_EQ(s.meshes[0].vertexCount(), 3u);
    EXPECT_EQ(s.triangleCount(), 2u);
    EXPECT_EQ(s.instancedTriangleCount(), 2u);
}

TEST(SceneIds, FnvOfIdBytes) {
    uint64_t id = 0x0123456789ABCDEFull;
    EXPECT_EQ(hashId(id), fnv1a64(&id, 8));  // little-endian host
    EXPECT_EQ(fnv1a64("", 0), kFnvOffsetBasis);
    EXPECT_EQ(fnv1a64("a", 1), 0xaf63dc4c8601ec8cull);
}

TEST(SceneIds, IndexUpsertsAndKeepsFirstOfDuplicates) {
    std::vector<Mesh> meshes(3);
    meshes[0].id = 5;
    meshes[1].id = 5;
    meshes[1].name = "second";
    meshes[2].id = 7;
    IdIndex<Mesh> index(meshes);
    // Two meshes share id 5; the lookup must give position 0, the first.
    EXPECT_EQ(index.find(5), 0);
    EXPECT_EQ(index.find(8), -1);
    Mesh replacement;
    replacement.id = 5;
    replacement.name = "new";
    index.upsert(std::move(replacement));
    EXPECT_EQ(meshes[0].name, "new");
    Mesh added;
    added.id = 8;
    index.upsert(std::move(added));
    // Id 8 was absent, so the upsert appends it at position 3; id 5 was replaced in place and did
    // not grow the vector.
    ASSERT_EQ(meshes.size(), 4u);
    EXPECT_EQ(index.find(8), 3);
}

}  // namespace
}  // namespace quorin
