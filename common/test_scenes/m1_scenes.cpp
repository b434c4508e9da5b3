/*
 * Assembles the built-in scenes from the shared builders and returns them in a fixed order with
 * the names they are written under. Each scene function starts from an empty scene, adds meshes,
 * materials, instances and lights linked by hand-chosen ids, then sets environment, camera and
 * job. Ids need only be distinct within one kind of record, so a mesh, a material and an instance
 * may share a number. Ground planes take ids away from the counted ones.
 */
#include "common/test_scenes/m1_scenes.h"

#include <cmath>

#include "common/format.h"

namespace quorin {

namespace {

Material makeMetal(uint64_t id, const std::string& name, Vec3 colour, float roughness) {
    return makeConductorMaterial(id, name, colour.x, colour.y, colour.z, roughness);
}

}  // namespace

Scene makeCornellBox() {
    Scene scene;
    scene.materials.push_back(makeAlbedoMaterial(1, "white", 0.885809f, 0.698859f, 0.666422f));
    scene.materials.push_back(makeAlbedoMaterial(2, "red", 0.570068f, 0.0430135f, 0.0443706f));
    scene.materials.push_back(makeAlbedoMaterial(3, "green", 0.105421f, 0.37798f, 0.076425f));

    // The classic measurements, in millimetres.
    struct Part {
        const char* name;
        uint64_t material;
        std::vector<Quad> quads;
    };
    // Each wall is one quad; each block is a top and four sides, with no underside since it stands
    // on the floor. The front at z = 0 is left open for the camera.
    const Part parts[] = {
        {"floor", 1, {{{{552.8f, 0, 0}, {0, 0, 0}, {0, 0, 559.2f}, {549.6f, 0, 559.2f}}}}},
        {"ceiling", 1, {{{{556, 548.8f, 0}, {556, 548.8f, 559.2f}, {0, 548.8f, 559.2f}, {0, 548.8f, 0}}}}},
        {"back", 1, {{{{549.6f, 0, 559.2f}, {0, 0, 559.2f}, {0, 548.8f, 559.2f}, {556, 548.8f, 559.2f}}}}},
        {"green_wall", 3, {{{{0, 0, 559.2f}, {0, 0, 0}, {0, 548.8f, 0}, {0, 548.8f, 559.2f}}}}},
        {"red_wall", 2, {{{{552.8f, 0, 0}, {549.6f, 0, 559.2f}, {556, 548.8f, 559.2f}, {556, 548.8f, 0}}}}},
        {"short_block",
         1,
         {{{{130, 165, 65}, {82, 165, 225}, {240, 165, 272}, {290, 165, 114}}},
          {{{290, 0, 114}, {290, 165, 114}, {240, 165, 272}, {240, 0, 272}}},
          {{{130, 0, 65}, {130, 165, 65}, {290, 165, 114}, {290, 0, 114}}},
          {{{82, 0, 225}, {82, 165, 225}, {130, 165, 65}, {130, 0, 65}}},
          {{{240, 0, 272}, {240, 165, 272}, {82, 165, 225}, {82, 0, 225}}}}},
        {"tall_block",
         1,
         {{{{423, 330, 247}, {265, 330, 296}, {314, 330, 456}, {472, 330, 406}}},
          {{{423, 0, 247}, {423, 330, 247}, {472, 330, 406}, {472, 0, 406}}},
          {{{472, 0, 406}, {472, 330, 406}, {314, 330, 456}, {314, 0, 456}}},
          {{{314, 0, 456}, {314, 330, 456}, {265, 330, 296}, {265, 0, 296}}},
          {{{265, 0, 296}, {265, 330, 296}, {423, 330, 247}, {423, 0, 247}}}}},
    };
    // One counter numbers mesh and instance alike, so part k is instance k of mesh k, from 1 for
    // the floor to 7 for the tall block. The factor 0.001 turns millimetres into metres, the unit
    // the light and camera below are given in.
    uint64_t k = 1;
    for (const Part& part : parts) {
        scene.meshes.push_back(makeQuadMesh(k, part.name, part.quads, 0.001f));
        scene.instances.push_back(makeInstance(k, k, part.material, part.name, kIdentityTransform));
        ++k;
    }

    // Just below the ceiling, emitting downwards (N = cross(U, V) = +Y).
    scene.lights.push_back(makeLight(1, "light", {0.278f, 0.5483f, 0.2795f}, {1, 0, 0}, {0, 0, -1}, 0.13f, 0.105f,
                                     {18.387f, 13.9873f, 6.75357f}, 1.0f));
    setEnvironment(scene, kEnvNone, {1, 1, 1}, 1.0f);
    // Looks along +Z from in front of the open side. The camera's right axis comes out as -X, so
    // the green wall at x = 0 appears on the right and the red one on the left.
    setLookAtCamera(scene, {0.278f, 0.273f, -0.8f}, {0.278f, 0.273f, 0}, {0, 1, 0}, 39.3077f, 0);
    setJob(scene, 512, 512, 4096, 32);
    return scene;
}

Scene makeGgxSpheres() {
    Scene scene;
    scene.meshes.push_back(tessellateSphere(1, "sphere_smooth", 1.0f, 192, 96, true));
    scene.meshes.push_back(
        makeQuadMesh(2, "ground", {{{{-20, 0, -20}, {-20, 0, 20}, {20, 0, 20}, {20, 0, -20}}}}, 1.0f));
    scene.materials.push_back(makeAlbedoMaterial(100, "ground_grey", 0.5f, 0.5f, 0.5f));
    scene.instances.push_back(makeInstance(100, 2, 100, "ground", kIdentityTransform));
    const float roughnesses[] = {0.05f, 0.2f, 0.4f, 0.7f, 1.0f};
    // Five instances share mesh 1 and differ in material and place: k = 0..4 puts them at x = -5,
    // -2.5, 0, 2.5 and 5. Radius 1 at height 1 makes them touch the ground plane.
    for (uint32_t k = 0; k < 5; ++k) {
        const float r = roughnesses[k];
        scene.materials.push_back(makeMetal(k + 1, format("gold_r%.2f", double(r)), {1.0f, 0.71f, 0.29f}, r));
        scene.instances.push_back(
            makeInstance(k + 1, 1, k + 1, format("sphere_r%.2f", double(r)), translation({2.5f * float(k) - 5, 1, 0})));
    }
    const Vec3 U{1, 0, 0};
    // The light sits at (0, 8, 4), which is along N from the origin, so emitting towards -N aims
    // it at the origin. V = cross(N, U) makes makeLight arrive at this same N.
    const Vec3 N = normalize({0, 0.8944f, 0.4472f});
    scene.lights.push_back(makeLight(1, "key", {0, 8, 4}, U, cross(N, U), 6, 3, {1, 1, 1}, 6));
    setEnvironment(scene, kEnvConstant, {0.15f, 0.17f, 0.2f}, 1.0f);
    setLookAtCamera(scene, {0, 3, 11}, {0, 0.8f, 0}, {0, 1, 0}, 55, 0);
    setJob(scene, 1280, 512, 1024, 16);
    return scene;
}

Scene makeBig1mScene() {
    Scene scene;
    // Each sphere has 2 * 720 * 359 = 516960 triangles, so the four meshes hold about 2.07
    // million; their radii run from 0.45 to 0.6.
    for (uint64_t d = 0; d < 4; ++d)
        scene.meshes.push_back(tessellateSphere(d + 1, format("hipoly_sphere_%llu", (unsigned long long)d),
                                                0.45f + 0.05f * float(d), 720, 360, true));
    scene.meshes.push_back(
        makeQuadMesh(10, "ground", {{{{-50, 0, -50}, {-50, 0, 50}, {50, 0, 50}, {50, 0, -50}}}}, 1.0f));
    scene.materials.push_back(makeAlbedoMaterial(100, "ground", 0.4f, 0.4f, 0.4f));
    scene.materials.push_back(makeAlbedoMaterial(1, "red", 0.7f, 0.15f, 0.1f));
    scene.materials.push_back(makeAlbedoMaterial(2, "white", 0.8f, 0.8f, 0.8f));
    scene.materials.push_back(makeMetal(3, "gold", {1.0f, 0.71f, 0.29f}, 0.3f));
    scene.materials.push_back(makeMetal(4, "steel", {0.56f, 0.57f, 0.58f}, 0.15f));
    scene.instances.push_back(makeInstance(1000, 10, 100, "ground", kIdentityTransform));
    // An 8 by 8 grid instances the four spheres 16 times each, under ids 1..64. For i = 2, j = 3
    // the id is 20, the mesh 2 and the material 4, placed at x = -0.6, z = -1.8. Direct neighbours
    // use different meshes, so their radii sum to less than the 1.2 spacing and they do not
    // overlap.
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) {
            scene.instances.push_back(
                makeInstance(uint64_t(1 + 8 * i + j), uint64_t((i + j) % 4 + 1), uint64_t((i + 3 * j) % 4 + 1),
                             format("sphere_%d_%d", j, i),
                             translation({1.2f * float(j) - 4.2f, 0.55f, 1.2f * float(i) - 4.2f})));
        }
    }
    scene.lights.push_back(makeLight(1, "key", {2, 7, 3}, {1, 0, 0}, {0, 0.6f, -0.8f}, 4, 4, {1, 0.9f, 0.8f}, 8));
    setEnvironment(scene, kEnvConstant, {0.2f, 0.25f, 0.3f}, 1.0f);
    setLookAtCamera(scene, {0, 5, 9.5f}, {0, 0.3f, 0}, {0, 1, 0}, 60, 0);
    setJob(scene, 1920, 1080, 64, 8);
    return scene;
}

std::vector<NamedScene> makeM1Scenes() {
    std::vector<NamedScene> scenes;
    scenes.push_back({"cornell_box", makeCornellBox()});
    scenes.push_back({"furnace_lambert", makeFurnaceLambert()});
    // The name carries the roughness in hundredths, padded to three digits: 0.1 gives r010 and 1.0
    // gives r100. Rounding keeps a product just under a whole number from losing one.
    for (float r : {0.1f, 0.25f, 0.5f, 0.75f, 1.0f})
        scenes.push_back({format("furnace_ggx_r%03ld", std::lroundf(r * 100)), makeFurnaceGgx(r)});
    scenes.push_back({"ggx_spheres", makeGgxSpheres()});
    scenes.push_back({"big_1m", makeBig1mScene()});
    return scenes;
}

}  // namespace quorin
