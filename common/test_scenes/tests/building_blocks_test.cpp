/*
 * Checks the mesh, record and scene builders against counts, index orders and transforms worked
 * out by hand. Small helpers read vertices, triangle normals and matrix columns out of the flat
 * arrays, so the tests can state geometric facts such as which way a face points. Values that are
 * copied through are compared exactly, and computed directions and positions mostly within a
 * tolerance. Two tests also pass finished scenes to the validator, once expecting success and once
 * a particular error.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>

#include "common/error.h"
#include "common/scene/validate.h"
#include "common/test_scenes/building_blocks.h"

namespace quorin {
namespace {

// Positions are packed as x, y, z without padding, so vertex i starts at float 3 * i.
Vec3 vertex(const Mesh& mesh, uint32_t i) {
    return {mesh.positions[3 * i], mesh.positions[3 * i + 1], mesh.positions[3 * i + 2]};
}

// The result is not normalised: its length is twice the triangle's area. The callers look at its
// sign or direction alone, with counter-clockwise triangles facing the viewer.
Vec3 triangleNormal(const Mesh& mesh, size_t t) {
    const Vec3 a = vertex(mesh, mesh.indices[3 * t]);
    const Vec3 b = vertex(mesh, mesh.indices[3 * t + 1]);
    const Vec3 c = vertex(mesh, mesh.indices[3 * t + 2]);
    return cross(b - a, c - a);
}

// For a convex mesh around the origin, the centre of a triangle points outwards. A positive dot
// product with the normal therefore means that the face is wound outwards.
Vec3 triangleCentre(const Mesh& mesh, size_t t) {
    return (vertex(mesh, mesh.indices[3 * t]) + vertex(mesh, mesh.indices[3 * t + 1]) +
            vertex(mesh, mesh.indices[3 * t + 2])) *
           (1.0f / 3);
}

// Column `c` of a 3x4 transform.
Vec3 column(const Transform3x4& m, int c) { return {m[c], m[4 + c], m[8 + c]}; }

void expectNear(Vec3 a, Vec3 b, float tolerance = 1e-6f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(TessellateSphere, SmallSphereIndicesAndOutwardFaces) {
    const Mesh mesh = tessellateSphere(7, "s", 1.0f, 8, 4, true);
    EXPECT_EQ(mesh.id, 7u);
    EXPECT_EQ(mesh.name, "s");
    // Two poles and 3 inner rows of 8 vertices make 26. The caps give 2 x 8 triangles and the 2
    // bands between rows 2 x 8 x 2, together 48.
    EXPECT_EQ(mesh.vertexCount(), 26u);
    EXPECT_EQ(mesh.indices.size(), 48u * 3);
    EXPECT_EQ(mesh.normals.size(), 26u);
    EXPECT_EQ(std::vector<uint32_t>(mesh.indices.begin(), mesh.indices.begin() + 3), (std::vector<uint32_t>{0, 1, 2}));
    // The last row holds vertices 17 to 24 and the pole is 25, so the final triangle joins the
    // row's last vertex back to its first. This is where a mistake in the wrap-around would show.
    EXPECT_EQ(std::vector<uint32_t>(mesh.indices.end() - 3, mesh.indices.end()), (std::vector<uint32_t>{25, 17, 24}));
    for (size_t t = 0; t < 48; ++t)
        EXPECT_GT(dot(triangleNormal(mesh, t), triangleCentre(mesh, t)), 0.0f) << "triangle " << t;
    // The first vertex is the pole at +Y and the last the pole at -Y; normals are stored packed,
    // so the expected ones are packed in the same way.
    EXPECT_EQ(mesh.normals.front(), packOctahedral(0, 1, 0));
    EXPECT_EQ(mesh.normals.back(), packOctahedral(0, -1, 0));
    EXPECT_TRUE(mesh.uvs[0].empty());
    EXPECT_TRUE(mesh.tangents.empty());
    EXPECT_TRUE(mesh.triSlots.empty());
}

// The counts follow from segments x (rings - 1) + 2 vertices and 2 x segments x (rings - 1)
// triangles. For 256 and 128 that is 32514 and 65024; the smallest case, 3 and 2, is a double
// pyramid with 5 and 6.
TEST(TessellateSphere, CountsAndRadius) {
    const struct {
        uint32_t segments, rings;
        uint64_t vertices, triangles;
    } cases[] = {{256, 128, 32514, 65024}, {720, 360, 258482, 516960}, {3, 2, 5, 6}};
    for (const auto& c : cases) {
        const Mesh mesh = tessellateSphere(1, "s", 0.5f, c.segments, c.rings, false);
        EXPECT_EQ(mesh.vertexCount(), c.vertices);
        EXPECT_EQ(mesh.indices.size() / 3, c.triangles);
        EXPECT_TRUE(mesh.normals.empty());
        uint32_t maxIndex = 0;
        for (uint32_t i : mesh.indices) maxIndex = std::max(maxIndex, i);
        // The largest index must be the last vertex: a larger one would read past the array, a
        // smaller one would leave the last vertex unused.
        EXPECT_EQ(maxIndex + 1, c.vertices);
        // A stride of 97 samples the big meshes without testing every vertex.
        for (uint32_t v = 0; v < mesh.vertexCount(); v += 97)
            EXPECT_NEAR(std::sqrt(dot(vertex(mesh, v), vertex(mesh, v))), 0.5f, 1e-6f);
    }
    // With one ring the cap indices would point past the vertices.
    EXPECT_THROW(tessellateSphere(1, "s", 1, 8, 1, false), Error);
    EXPECT_THROW(tessellateSphere(1, "s", 1, 0, 8, false), Error);
}

TEST(MakePlaneMesh, FlatSingleCell) {
    const Mesh mesh = makePlaneMesh(1, "p", 1, false);
    EXPECT_EQ(mesh.positions, (BulkArray<float>{-1, 0, -1, 1, 0, -1, -1, 0, 1, 1, 0, 1}));
    // v is 1 at z = -1 and falls to 0 at z = +1. The upright textured quad and the generated
    // normal map depend on this direction.
    EXPECT_EQ(mesh.uvs[0], (BulkArray<float>{0, 1, 1, 1, 0, 0, 1, 0}));
    EXPECT_EQ(mesh.indices, (BulkArray<uint32_t>{0, 2, 3, 0, 3, 1}));
    EXPECT_EQ(mesh.normals, BulkArray<uint32_t>(4, packOctahedral(0, 1, 0)));
    EXPECT_GT(triangleNormal(mesh, 0).y, 0.0f);
    EXPECT_THROW(makePlaneMesh(1, "p", 0, false), Error);
}

// Displacement may change heights and normals, but x, z, uvs and indices must stay equal to the
// flat grid's. A normal map on the flat plane can stand in for the displaced one only if both
// share that layout.
TEST(MakePlaneMesh, DisplacedKeepsTheGridAndBoundsTheHeight) {
    const uint32_t n = 16;
    const Mesh flat = makePlaneMesh(1, "p", n, false);
    const Mesh bumpy = makePlaneMesh(1, "p", n, true);
    ASSERT_EQ(bumpy.vertexCount(), 17u * 17u);
    EXPECT_EQ(bumpy.indices.size(), 2u * n * n * 3);
    EXPECT_EQ(bumpy.uvs[0], flat.uvs[0]);
    EXPECT_EQ(bumpy.indices, flat.indices);
    bool anyHeight = false;
    for (uint32_t v = 0; v < bumpy.vertexCount(); ++v) {
        const Vec3 p = vertex(bumpy, v);
        EXPECT_EQ(p.x, flat.positions[3 * v]);
        EXPECT_EQ(p.z, flat.positions[3 * v + 2]);
        EXPECT_LE(std::fabs(p.y), 0.02f);
        // The bounds alone would also pass for a grid that stayed flat, so at least one clear
        // height is required. At x = z = 0.125 both sines are 1 and the height reaches 0.02.
        anyHeight |= std::fabs(p.y) > 0.01f;
        // x and z step by 0.125 here: the height vanishes on multiples of 0.25.
        const bool onNode = std::fmod(std::fabs(p.x), 0.25f) == 0 || std::fmod(std::fabs(p.z), 0.25f) == 0;
        if (onNode) {
            EXPECT_NEAR(p.y, 0.0f, 1e-6f) << p.x << " " << p.z;
        }
    }
    EXPECT_TRUE(anyHeight);
    EXPECT_NE(bumpy.normals, flat.normals);
}

TEST(MakeQuadMesh, ScalesCornersAndSplitsEachQuad) {
    // The factor of 0.001 turns corners given in thousands into units, and the quad is split along
    // the diagonal from corner 0 to corner 2.
    const Mesh mesh = makeQuadMesh(3, "q", {{{{1000, 0, 0}, {0, 0, 0}, {0, 0, 2000}, {1000, 0, 2000}}}}, 0.001f);
    expectNear(vertex(mesh, 0), {1, 0, 0});
    expectNear(vertex(mesh, 2), {0, 0, 2});
    EXPECT_EQ(mesh.indices, (BulkArray<uint32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_TRUE(mesh.normals.empty());
    EXPECT_TRUE(mesh.uvs[0].empty());
}

TEST(MakeCubeMesh, TwelveOutwardTriangles) {
    const Mesh mesh = makeCubeMesh(3, "cube");
    // Four vertices for each of the six faces, not shared between faces, and two triangles per
    // face.
    EXPECT_EQ(mesh.vertexCount(), 24u);
    ASSERT_EQ(mesh.indices.size(), 36u);
    for (size_t t = 0; t < 12; ++t) EXPECT_GT(dot(triangleNormal(mesh, t), triangleCentre(mesh, t)), 0.0f) << t;
}

TEST(RecordBuilders, InstanceAndMaterials) {
    const Instance instance = makeInstance(5, 6, 7, "i", scaleAt(2, {1, 2, 3}));
    EXPECT_EQ(instance.id, 5u);
    EXPECT_EQ(instance.meshId, 6u);
    EXPECT_EQ(instance.materialIds, std::vector<uint64_t>{7});
    EXPECT_EQ(instance.flags, 7u);
    EXPECT_EQ(instance.reservedId, ~0ull);
    ASSERT_EQ(instance.transforms.size(), 1u);
    // Transforms are three rows of four, so the scale sits at entries 0, 5 and 10 and the
    // translation at 3, 7 and 11.
    EXPECT_EQ(instance.transforms[0], (Transform3x4{2, 0, 0, 1, 0, 2, 0, 2, 0, 0, 2, 3}));

    const Material albedo = makeAlbedoMaterial(1, "a", 0.1f, 0.2f, 0.3f);
    EXPECT_EQ(albedo.base_color, (Rgb{0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(albedo.specular_weight, 0.0f);
    EXPECT_EQ(albedo.base_metalness, 0.0f);
    const Material metal = makeConductorMaterial(2, "m", 1, 1, 1, 0.25f);
    EXPECT_EQ(metal.base_metalness, 1.0f);
    EXPECT_EQ(metal.specular_weight, 1.0f);
    EXPECT_EQ(metal.specular_roughness, 0.25f);
    // Everything else keeps the default constructor's values, not the grey fallback's.
    Material expected;
    expected.id = 2;
    expected.name = "m";
    expected.base_color = {1, 1, 1};
    expected.base_metalness = 1;
    expected.specular_roughness = 0.25f;
    // Compares the raw bytes from base_weight through round_edges_radius, the 4 being the size of
    // that last field. Parameters placed between the two are covered without being listed, but
    // this relies on both members keeping their places as the ends of the block.
    EXPECT_EQ(std::memcmp(&metal.base_weight, &expected.base_weight,
                          offsetof(Material, round_edges_radius) - offsetof(Material, base_weight) + 4),
              0);
}

TEST(RecordBuilders, AimedLightFacesItsTarget) {
    // Straight above its target: the pole branch of perpendicularUnit.
    const Light down = makeAimedLight(1, "l", kLightDisk, {0, 2, 0}, {0, 0, 0}, 1, 2, 5, kLightUnitsNits, true, false);
    // Column 2 is the normal, pointing from the target back to the light, and column 3 the
    // position. The other two are exact axes here, and their order makes cross(column 0, column 1)
    // equal the normal.
    expectNear(column(down.transform, 2), {0, 1, 0});
    expectNear(column(down.transform, 0), {0, 0, 1});
    expectNear(column(down.transform, 1), {1, 0, 0});
    expectNear(column(down.transform, 3), {0, 2, 0});
    EXPECT_EQ(down.type, kLightDisk);
    // Two-sided is true and camera-visible false, so exactly one flag is expected; the key light
    // below covers the opposite pair.
    EXPECT_EQ(down.flags, kLightTwoSided);
    EXPECT_EQ(down.units, kLightUnitsNits);
    EXPECT_EQ(down.size, (std::array<float, 2>{1, 2}));
    EXPECT_EQ(down.colour, (Rgb{1, 1, 1}));

    // The usual branch: N points from the target to the light, U and V complete a right-handed frame.
    const Vec3 P{-2.5f, 3, 3};
    const Light key = makeAimedLight(1, "k", kLightRect, P, {0, 0, 0}, 1, 1, 8, kLightUnitsImage, false, true);
    const Vec3 N = column(key.transform, 2);
    // The target is the origin, so the direction is P divided by its length of about 4.924,
    // roughly (-0.508, 0.609, 0.609).
    expectNear(N, normalize(P));
    expectNear(cross(column(key.transform, 0), column(key.transform, 1)), N);
    EXPECT_NEAR(dot(column(key.transform, 0), N), 0.0f, 1e-6f);
    EXPECT_EQ(key.flags, kLightCameraVisible);
}

TEST(RecordBuilders, LookAtCamera) {
    Scene scene;
    setLookAtCamera(scene, {0, 0, 3}, {0, 0, 0}, {0, 1, 0}, 90, 0);
    EXPECT_TRUE(scene.hasCamera);
    // Looking from +Z towards the origin with +Y up needs no rotation, so the upper part is the
    // identity. The camera's local +Z points away from the target, and the last column holds the
    // eye.
    EXPECT_EQ(scene.camera.transform, (Transform3x4{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 3}));
    // Compared exactly, so the builder's conversion from degrees must round to the same float as
    // this expression.
    EXPECT_EQ(scene.camera.fov, 90 * 3.1415927f / 180);
    EXPECT_EQ(scene.camera.fovIsVertical, 0u);

    // An up vector along the view direction gives a transform that validation refuses.
    Scene bad = makeFurnaceLambert();
    // The view direction and up are parallel, so their cross product is zero and normalising it
    // does not give finite numbers. The call itself is expected to return, leaving it to
    // validation to refuse the scene.
    setLookAtCamera(bad, {0, 3, 0}, {0, 0, 0}, {0, 1, 0}, 40, 0);
    try {
        validateScene(bad);
        FAIL() << "accepted";
    } catch (const Error& e) {
        // The message is checked as well, because an Error raised for another reason would
        // otherwise let the test pass.
        EXPECT_NE(std::string(e.what()).find("camera: non-finite transform"), std::string::npos) << e.what();
    }
}

TEST(FurnaceScenes, LambertAndGgx) {
    const Scene lambert = makeFurnaceLambert();
    ASSERT_EQ(lambert.meshes.size(), 1u);
    EXPECT_EQ(lambert.meshes[0].name, "sphere_flat");
    // The count is that of a sphere with 256 segments and 128 rings, as in the table above; the
    // normals stay empty, which leaves the facets flat.
    EXPECT_EQ(lambert.meshes[0].vertexCount(), 32514u);
    EXPECT_TRUE(lambert.meshes[0].normals.empty());
    EXPECT_EQ(lambert.materials[0].name, "white_albedo_1");
    EXPECT_EQ(lambert.environment.type, kEnvConstant);
    EXPECT_NEAR(lambert.camera.fov * 180 / 3.1415927f, 47.685f, 0.01f);
    EXPECT_EQ(lambert.settings.width, 256u);
    EXPECT_EQ(lambert.settings.samples, 1024u);
    EXPECT_EQ(lambert.settings.maxDepth, 64u);
    EXPECT_EQ(lambert.settings.rrDepth, 3u);
    EXPECT_EQ(lambert.settings.indirectClamp, 0.0f);
    EXPECT_TRUE(lambert.hasCamera && lambert.hasEnvironment && lambert.hasSettings);
    EXPECT_NO_THROW(validateScene(lambert));

    const Scene ggx = makeFurnaceGgx(0.25f);
    // The roughness is written into the material's name, so a change in number formatting would
    // alter it and fail here.
    EXPECT_EQ(ggx.materials[0].name, "white_conductor_r0.25");
    EXPECT_EQ(ggx.materials[0].specular_roughness, 0.25f);
    EXPECT_EQ(ggx.materials[0].base_metalness, 1.0f);
}

}  // namespace
}  // namespace quorin
