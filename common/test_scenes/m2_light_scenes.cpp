/*
 * Builds test scenes in memory for two kinds of lighting. One function lays out a fixed still life
 * and then adds lights chosen by a kind name, so its variants differ in their lights alone; the
 * list of names drives the loop that builds the whole set. The other function builds a Z-up scene
 * lit by an image that it refers to by path. Records are linked by ids: an instance names its mesh
 * and material, and the environment names its texture, so an id changed in one place has to change
 * in the other.
 */
#include "common/test_scenes/m2_light_scenes.h"

#include <cmath>

#include "common/error.h"

namespace quorin {

// The order here is the order in which the scenes appear in the set. Each name needs a branch in
// makeLightScene, which throws for a name it does not know.
const std::vector<std::string>& m2LightKinds() {
    static const std::vector<std::string> kinds = {"rect", "disk", "multi"};
    return kinds;
}

Scene makeLightScene(const std::string& kind) {
    Scene scene;
    // The corners run so that the first two edges, (0, 0, 8) and (8, 0, 8), have a cross product
    // along +Y: the ground faces up.
    scene.meshes.push_back(makeQuadMesh(1, "ground", {{{{-4, 0, -4}, {-4, 0, 4}, {4, 0, 4}, {4, 0, -4}}}}, 1.0f));
    scene.meshes.push_back(tessellateSphere(2, "sphere_smooth", 0.5f, 256, 128, true));
    scene.meshes.push_back(makeCubeMesh(3, "cube"));
    scene.materials.push_back(makeAlbedoMaterial(1, "ground_grey", 0.5f, 0.5f, 0.5f));
    scene.materials.push_back(makeAlbedoMaterial(2, "sphere_orange", 0.8f, 0.35f, 0.2f));
    scene.materials.push_back(makeAlbedoMaterial(3, "cube_white", 0.7f, 0.7f, 0.75f));
    scene.instances.push_back(makeInstance(1, 1, 1, "ground", kIdentityTransform));
    // The height equals the sphere's radius of 0.5, so it touches the ground at y = 0.
    scene.instances.push_back(makeInstance(2, 2, 2, "sphere", translation({-0.6f, 0.5f, 0})));
    // Scale 0.3, turned 30 degrees about +Y, resting on the ground.
    const float c = std::cos(0.5235988f);
    const float s = std::sin(0.5235988f);
    scene.instances.push_back(
        makeInstance(3, 3, 3, "cube", {0.3f * c, 0, 0.3f * s, 0.7f, 0, 0.3f, 0, 0.3f, -(0.3f * s), 0, 0.3f * c, 0.2f}));
    setEnvironment(scene, kEnvNone, {1, 1, 1}, 1.0f);
    setLookAtCamera(scene, {0, 1.4f, 4.2f}, {0, 0.55f, 0}, {0, 1, 0}, 50, 0);
    setJob(scene, 256, 256, 4096, 16);

    if (kind == "rect") {
        scene.lights.push_back(makeAimedLight(1, "rect_key", kLightRect, {0.9f, 1.3f, -1.2f}, {0, 0.3f, 0.3f}, 1.2f,
                                              0.6f, 8, kLightUnitsNits, false, true));
    } else if (kind == "disk") {
        scene.lights.push_back(makeAimedLight(1, "disk_key", kLightDisk, {-1.3f, 1.2f, -0.8f}, {0, 0.3f, 0.3f}, 0.8f,
                                              0.8f, 30, kLightUnitsLumens, true, true));
    } else if (kind == "multi") {
        scene.lights.push_back(makeAimedLight(1, "A_top", kLightRect, {0, 2.6f, 0.2f}, {0, 0, 0.2f}, 1.4f, 0.8f, 5,
                                              kLightUnitsNits, false, true));
        scene.lights.push_back(makeAimedLight(2, "C_hidden", kLightRect, {0.1f, 1.7f, 0.3f}, {0.1f, 0, 1.3f}, 0.5f,
                                              0.5f, 6, kLightUnitsNits, true, false));
        Light warm = makeAimedLight(3, "B_warm_disk", kLightDisk, {1.6f, 1.0f, -0.6f}, {0.2f, 0.4f, 0.2f}, 0.5f, 0.5f,
                                    20, kLightUnitsNits, false, true);
        // makeAimedLight takes no temperature, so it is set on a local light before the copy goes
        // into the scene.
        warm.temperature = 3000;
        scene.lights.push_back(warm);
    } else {
        throwError("unknown M2b light variant '" + kind + "'");
    }
    return scene;
}

Scene makeDomeScene(const std::string& domeImagePath) {
    // +Z is up here, as the dome's axis is +Z.
    Scene scene;
    // Counter-clockwise seen from +Z, so this ground faces up in the Z-up frame; the still life's
    // corner order would not carry over.
    scene.meshes.push_back(makeQuadMesh(1, "ground", {{{{-5, -5, 0}, {5, -5, 0}, {5, 5, 0}, {-5, 5, 0}}}}, 1.0f));
    scene.meshes.push_back(tessellateSphere(2, "sphere_smooth", 1.0f, 256, 128, true));
    scene.materials.push_back(makeAlbedoMaterial(1, "ground_grey", 0.5f, 0.5f, 0.5f));
    scene.materials.push_back(makeAlbedoMaterial(2, "sphere_orange", 0.8f, 0.35f, 0.2f));
    scene.materials.push_back(makeAlbedoMaterial(3, "sphere_white", 0.8f, 0.8f, 0.8f));
    scene.instances.push_back(makeInstance(1, 1, 1, "ground", kIdentityTransform));
    // Both spheres share mesh 2 of radius 1. Their heights equal their scales, 0.5 and 0.3, so
    // both rest on z = 0.
    scene.instances.push_back(makeInstance(2, 2, 2, "sphere_big", scaleAt(0.5f, {0, 0, 0.5f})));
    scene.instances.push_back(makeInstance(3, 2, 3, "sphere_small", scaleAt(0.3f, {0.8f, 0.4f, 0.3f})));

    // Only a path is given here: no pixels are filled in, unlike the generated textures.
    Texture dome;
    dome.id = 1;
    dome.name = "dome_hdri";
    dome.path = domeImagePath;
    dome.colourSpace = 2;  // linear Rec.709
    dome.wrap = 4;         // u repeat, v clamp to edge
    scene.textures.push_back(dome);

    setEnvironment(scene, kEnvDome, {1, 1, 1}, 1.0f);
    // This is the texture's id as set above, not its index in scene.textures, which would be 0.
    scene.environment.domeTexture = 1;
    scene.environment.rotation = 0.5f;
    scene.environment.visibleToCamera = 1;
    setLookAtCamera(scene, {0, -4, 1.3f}, {0, 0, 0.5f}, {0, 0, 1}, 50, 0);
    setJob(scene, 256, 256, 1024, 16);
    return scene;
}

}  // namespace quorin
