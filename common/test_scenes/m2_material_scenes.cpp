/*
 * Builds materials that each bring out one lobe, and the scenes that show them. A shared starting
 * material is adjusted by lobe name, then placed on a sphere either under a key light and a grey
 * environment, or in a white furnace with its colours overridden to white. A separate scene puts a
 * white box in the same kind of uniform light to exercise long paths. An unknown lobe name throws
 * while the material is being made, before any scene is returned.
 */
#include "common/test_scenes/m2_material_scenes.h"

#include "common/error.h"

namespace quorin {

// Each name has a branch in makeLobeMaterial, and the order is that of the lit scenes in the set.
const std::vector<std::string>& m2LobeNames() {
    static const std::vector<std::string> names = {"diffuse", "glossy", "metal",    "coat",
                                                   "glass",   "thin",   "emission", "opacity"};
    return names;
}

// The values set first are shared, and a branch overrides just what its lobe needs. The glossy
// branch is empty because those values already describe it; without the branch the name would fall
// through to the error.
Material makeLobeMaterial(const std::string& lobe) {
    Material m = makeNamedMaterial(1, "m2_" + lobe);
    m.base_color = {0.8f, 0.35f, 0.2f};
    m.specular_roughness = 0.3f;
    m.specular_ior = 1.5f;
    if (lobe == "diffuse") {
        m.specular_weight = 0;
    } else if (lobe == "glossy") {
    } else if (lobe == "metal") {
        m.base_metalness = 1;
        m.base_color = {0.95f, 0.64f, 0.54f};
        m.specular_color = {1.0f, 0.8f, 0.7f};
        m.specular_roughness = 0.35f;
    } else if (lobe == "coat") {
        m.specular_roughness = 0.4f;
        m.coat_weight = 1;
        m.coat_color = {0.9f, 0.8f, 0.6f};
        m.coat_roughness = 0.1f;
        m.coat_ior = 1.5f;
        m.coat_darkening = 0;
    } else if (lobe == "glass") {
        m.transmission_weight = 1;
        m.transmission_color = {0.6f, 0.8f, 1.0f};
        m.transmission_depth = 1.0f;
        m.specular_roughness = 0.1f;
    } else if (lobe == "thin") {
        m.transmission_weight = 1;
        m.geometry_thin_walled = 1;
        m.specular_roughness = 0;
    } else if (lobe == "emission") {
        // Base and specular are switched off, so the emission is not mixed with reflected light.
        m.base_weight = 0;
        m.specular_weight = 0;
        m.emission_luminance = 3.0f;
        m.emission_color = {1.0f, 0.6f, 0.3f};
    } else if (lobe == "opacity") {
        m.specular_weight = 0;
        m.geometry_opacity = 0.4f;
    } else {
        throwError("unknown M2 lobe '" + lobe + "'");
    }
    return m;
}

Scene makeLobeScene(const std::string& lobe) {
    Scene scene;
    scene.meshes.push_back(tessellateSphere(1, "sphere_smooth", 1.0f, 256, 128, true));
    scene.materials.push_back(makeLobeMaterial(lobe));
    scene.instances.push_back(makeInstance(1, 1, 1, "sphere", kIdentityTransform));
    setEnvironment(scene, kEnvConstant, {0.5f, 0.5f, 0.5f}, 1.0f);
    scene.lights.push_back(
        makeAimedLight(1, "key", kLightRect, {-2.5f, 3, 3}, {0, 0, 0}, 1.5f, 1.5f, 8, kLightUnitsImage, false, true));
    setLookAtCamera(scene, {0, 0, 4.5f}, {0, 0, 0}, {0, 1, 0}, 48.8f, 0);
    setJob(scene, 256, 256, 1024, 32);
    return scene;
}

Scene makeLobeFurnace(const std::string& lobe) {
    // White everywhere and nothing absorbed: a correct renderer shows a uniformly white sphere.
    Material m = makeLobeMaterial(lobe);
    // The overrides come after makeLobeMaterial, since they replace colours its branches may have
    // set. Roughness, index of refraction and lobe weights stay as in the lit scene.
    m.name = "furnace_" + lobe;
    m.base_color = {1, 1, 1};
    m.specular_color = {1, 1, 1};
    m.coat_color = {1, 1, 1};
    m.transmission_color = {1, 1, 1};
    m.transmission_depth = 0;
    m.coat_darkening = 1;
    if (lobe == "opacity") m.geometry_opacity = 0.5f;
    Scene scene = makeFurnaceScene(m, "sphere_flat");
    // The settings belong to the scene that makeFurnaceScene returns, so the depth is raised
    // afterwards. A path cut short loses its light and would darken the sphere.
    scene.settings.maxDepth = 128;
    return scene;
}

Scene makeConcaveFurnace() {
    Scene scene;
    // Each face counter-clockwise seen from inside; the side z = +1 is open.
    const std::vector<Quad> faces = {
        {{{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}}},  // back
        {{{-1, -1, 1}, {1, -1, 1}, {1, -1, -1}, {-1, -1, -1}}},  // bottom
        {{{-1, 1, -1}, {1, 1, -1}, {1, 1, 1}, {-1, 1, 1}}},      // top
        {{{-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}, {-1, 1, 1}}},  // left
        {{{1, -1, -1}, {1, -1, 1}, {1, 1, 1}, {1, 1, -1}}},      // right
    };
    // Five quads give ten triangles in a single mesh.
    scene.meshes.push_back(makeQuadMesh(1, "open_box", faces, 1.0f));
    scene.materials.push_back(makeAlbedoMaterial(1, "white_albedo_1", 1, 1, 1));
    scene.instances.push_back(makeInstance(1, 1, 1, "open_box", kIdentityTransform));
    setEnvironment(scene, kEnvConstant, {1, 1, 1}, 1.0f);
    setLookAtCamera(scene, {0, 0, 3}, {0, 0, 0}, {0, 1, 0}, 40, 0);
    // With albedo 1 a path keeps its full energy until it escapes through the open side. The depth
    // of 256 leaves few paths to be cut off inside, where they would read as darkness.
    setJob(scene, 256, 256, 1024, 256);
    return scene;
}

}  // namespace quorin
