/*
 * Builds meshes, instances, materials and lights as plain records, and fills in the camera, job
 * and environment of a scene. Geometry grows by appending to flat position and index arrays, so a
 * builder derives its indices from the order in which it appended the vertices. Records refer to
 * each other by the ids the caller passes, and nothing here checks that those ids are unique or
 * exist. The furnace builders at the end combine these pieces into complete scenes. The scene
 * setters also raise the matching has-flag, which filling in the fields directly would leave
 * unset.
 */
#include "common/test_scenes/building_blocks.h"

#include <cmath>

#include "common/error.h"
#include "common/format.h"

namespace quorin {

Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 normalize(Vec3 v) {
    // The vector must not be zero: its length would be 0 and the divisions would give NaN
    // components.
    const float length = std::sqrt(dot(v, v));
    return {v.x / length, v.y / length, v.z / length};
}

namespace {

void appendVertex(Mesh& mesh, Vec3 p) { mesh.positions.insert(mesh.positions.end(), {p.x, p.y, p.z}); }

void appendTriangle(Mesh& mesh, uint32_t a, uint32_t b, uint32_t c) {
    mesh.indices.insert(mesh.indices.end(), {a, b, c});
}

}  // namespace

Mesh tessellateSphere(uint64_t id, const std::string& name, float radius, uint32_t segments, uint32_t rings,
                      bool withNormals) {
    // With fewer than two rings the cap indices would point past the vertices.
    if (rings < 2 || segments < 1)
        throwError(format("sphere mesh %llu '%s': needs at least 1 segment and 2 rings, got %u and %u",
                          (unsigned long long)id, name.c_str(), segments, rings));
    Mesh mesh;
    mesh.id = id;
    mesh.name = name;
    // Vertex order is the north pole, then rings - 1 circles of `segments` vertices, then the
    // south pole. With 4 segments and 3 rings that makes 10: pole 0, circles 1..4 and 5..8, pole
    // 9. The index code below relies on this layout.
    const uint64_t vertices = 2 + uint64_t(segments) * (rings - 1);
    mesh.positions.reserve(vertices * 3);
    if (withNormals) mesh.normals.reserve(vertices);
    // The direction has unit length, so it serves both as the normal and, scaled by the radius, as
    // the position.
    auto append = [&](Vec3 d) {
        appendVertex(mesh, d * radius);
        if (withNormals) mesh.normals.push_back(packOctahedral(d.x, d.y, d.z));
    };

    // The poles are added outside the loop, so each is a single shared vertex instead of a whole
    // circle of coincident ones.
    append({0, 1, 0});
    for (uint32_t i = 1; i < rings; ++i) {
        const float theta = float(i) * kPi / float(rings);
        for (uint32_t j = 0; j < segments; ++j) {
            const float phi = float(j) * kTwoPi / float(segments);
            append({std::cos(phi) * std::sin(theta), std::cos(theta), -(std::sin(phi) * std::sin(theta))});
        }
    }
    append({0, -1, 0});
    const uint32_t south = uint32_t(mesh.vertexCount() - 1);

    mesh.indices.reserve(uint64_t(segments) * (rings - 1) * 6);
    // The modulo closes the circle onto its first vertex, so there is no duplicate seam. With 4
    // segments, j = 3 gives the triangle 0, 4, 1.
    for (uint32_t j = 0; j < segments; ++j) appendTriangle(mesh, 0, 1 + j, 1 + (j + 1) % segments);
    // Joins circle g to circle g + 1 with two triangles per segment. With 2 rings there is just
    // one circle, so the loop does not run and the two caps meet directly.
    for (uint32_t g = 1; g + 1 < rings; ++g) {
        const uint32_t a = 1 + segments * (g - 1);
        const uint32_t b = 1 + segments * g;
        for (uint32_t j = 0; j < segments; ++j) {
            const uint32_t jn = (j + 1) % segments;
            appendTriangle(mesh, a + j, b + j, b + jn);
            appendTriangle(mesh, a + j, b + jn, a + jn);
        }
    }
    // First vertex of the last circle. The cap below names its two circle vertices in the opposite
    // order to the north cap, because it is seen from underneath and must still wind
    // counter-clockwise from outside.
    const uint32_t c = 1 + segments * (rings - 2);
    for (uint32_t j = 0; j < segments; ++j) appendTriangle(mesh, south, c + (j + 1) % segments, c + j);
    return mesh;
}

Mesh makePlaneMesh(uint64_t id, const std::string& name, uint32_t n, bool displaced) {
    if (n < 1)
        throwError(format("plane mesh %llu '%s': needs at least 1 subdivision", (unsigned long long)id, name.c_str()));
    Mesh mesh;
    mesh.id = id;
    mesh.name = name;
    // Vertices are stored row by row, z growing with r and x with c, so vertex (r, c) has index r
    // * (n + 1) + c. The sum is widened to 64 bits before the reserve sizes are multiplied out.
    const uint64_t side = uint64_t(n) + 1;
    mesh.positions.reserve(side * side * 3);
    mesh.normals.reserve(side * side);
    mesh.uvs[0].reserve(side * side * 2);
    for (uint32_t r = 0; r <= n; ++r) {
        for (uint32_t c = 0; c <= n; ++c) {
            const float z = float(r) * 2 / float(n) - 1;
            const float x = float(c) * 2 / float(n) - 1;
            const float y = displaced ? std::sin(x * kTwoPi * 2) * 0.02f * std::sin(z * kTwoPi * 2) : 0.0f;
            appendVertex(mesh, {x, y, z});
            if (displaced) {
                // The exact normal of the height field (0.25132743 = 0.02 * 4 pi).
                const float nx = -(std::cos(x * kFourPi) * 0.25132743f * std::sin(z * kFourPi));
                const float nz = -(std::sin(x * kFourPi) * 0.25132743f * std::cos(z * kFourPi));
                // The unnormalised normal is (-dy/dx, 1, -dy/dz), hence the 1 under the root; the
                // length is therefore at least 1 and the division cannot fail.
                const float length = std::sqrt(nx * nx + 1 + nz * nz);
                mesh.normals.push_back(packOctahedral(nx / length, 1 / length, nz / length));
            } else {
                mesh.normals.push_back(packOctahedral(0, 1, 0));
            }
            // V runs against z: the row at z = -1 gets v = 1 and the row at z = 1 gets v = 0.
            mesh.uvs[0].insert(mesh.uvs[0].end(), {(x + 1) * 0.5f, (1 - z) * 0.5f});
        }
    }
    mesh.indices.reserve(uint64_t(n) * n * 6);
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t j = 0; j < n; ++j) {
            // Both triangles start at the cell's lowest corner and wind so that they face +Y. For
            // n = 2, the cell i = 1, j = 0 has a = 3 and yields 3, 6, 7 and 3, 7, 4.
            const uint32_t a = (n + 1) * i + j;
            appendTriangle(mesh, a, a + n + 1, a + n + 2);
            appendTriangle(mesh, a, a + n + 2, a + 1);
        }
    }
    return mesh;
}

Mesh makeCubeMesh(uint64_t id, const std::string& name) {
    // Each face lists its own four corners counter-clockwise from outside, giving 24 vertices and
    // 12 triangles with none shared across an edge. The cube spans -1 to 1, so its side is 2.
    const std::vector<Quad> faces = {
        {{{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}},      // +Z
        {{{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}}},  // -Z
        {{{1, -1, 1}, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}}},      // +X
        {{{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}}},  // -X
        {{{-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}}},      // +Y
        {{{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}}},  // -Y
    };
    return makeQuadMesh(id, name, faces, 1.0f);
}

Mesh makeQuadMesh(uint64_t id, const std::string& name, const std::vector<Quad>& quads, float scale) {
    Mesh mesh;
    mesh.id = id;
    mesh.name = name;
    for (const Quad& quad : quads) {
        // Must be read before the corners are appended, as it is the index of the quad's first
        // one. The second quad has v = 4 and yields 4, 5, 6 and 4, 6, 7; corner order decides
        // which way the quad faces.
        const uint32_t v = uint32_t(mesh.vertexCount());
        for (const Vec3& corner : quad) appendVertex(mesh, corner * scale);
        appendTriangle(mesh, v, v + 1, v + 2);
        appendTriangle(mesh, v, v + 2, v + 3);
    }
    return mesh;
}

Instance makeInstance(uint64_t id, uint64_t meshId, uint64_t materialId, const std::string& name,
                      const Transform3x4& transform) {
    Instance instance;
    instance.id = id;
    instance.meshId = meshId;
    instance.name = name;
    instance.transforms = {transform};
    instance.materialIds = {materialId};
    return instance;
}

Transform3x4 scaleAt(float s, Vec3 at) { return {s, 0, 0, at.x, 0, s, 0, at.y, 0, 0, s, at.z}; }

Transform3x4 translation(Vec3 at) { return scaleAt(1.0f, at); }

Material makeNamedMaterial(uint64_t id, const std::string& name) {
    Material material;
    material.id = id;
    material.name = name;
    return material;
}

Material makeAlbedoMaterial(uint64_t id, const std::string& name, float r, float g, float b) {
    Material material = makeNamedMaterial(id, name);
    material.base_color = {r, g, b};
    // Both are cleared so that neither metal nor a specular layer adds to the base colour.
    material.base_metalness = 0;
    material.specular_weight = 0;
    return material;
}

Material makeConductorMaterial(uint64_t id, const std::string& name, float r, float g, float b, float roughness) {
    Material material = makeNamedMaterial(id, name);
    material.base_color = {r, g, b};
    material.base_metalness = 1;
    material.specular_roughness = roughness;
    return material;
}

Light makeLight(uint64_t id, const std::string& name, Vec3 P, Vec3 U, Vec3 V, float sizeX, float sizeY, Vec3 colour,
                float intensity) {
    const Vec3 N = cross(U, V);
    Light light;
    light.id = id;
    light.name = name;
    light.type = kLightRect;
    light.flags = kLightCameraVisible;
    // The columns are U, V, N and P. U and V are stored as given, so callers pass perpendicular
    // unit vectors and put the extent in sizeX and sizeY.
    light.transform = {U.x, V.x, N.x, P.x, U.y, V.y, N.y, P.y, U.z, V.z, N.z, P.z};
    light.size = {sizeX, sizeY};
    light.colour = {colour.x, colour.y, colour.z};
    light.intensity = intensity;
    light.units = kLightUnitsImage;
    light.temperature = 0;
    light.reservedId = 0;
    light.lightGroup = 0;
    return light;
}

Vec3 perpendicularUnit(Vec3 n) {
    // Crossing with an almost parallel axis would give a vector near zero, so a steep n switches
    // from Y to X. For unit n the cross product stays at least about 0.14 long. (0, 0, 1) yields
    // (1, 0, 0), and (0, 1, 0) yields (0, 0, 1).
    const Vec3 a = std::fabs(n.y) > 0.99f ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
    return normalize(cross(a, n));
}

Light makeAimedLight(uint64_t id, const std::string& name, uint32_t type, Vec3 P, Vec3 T, float sizeX, float sizeY,
                     float intensity, uint32_t units, bool twoSided, bool visibleToCamera) {
    // N points away from the target because lights emit towards -N; P and T must differ. Taking V
    // as cross(N, U) makes makeLight's cross(U, V) return this same N, whereas swapping the
    // operands would turn the light around.
    const Vec3 N = normalize(P - T);
    const Vec3 U = perpendicularUnit(N);
    const Vec3 V = cross(N, U);
    Light light = makeLight(id, name, P, U, V, sizeX, sizeY, {1, 1, 1}, intensity);
    // These replace the rectangle type, image units and camera-visible flag that makeLight sets.
    light.units = units;
    light.type = type;
    light.flags = (visibleToCamera ? kLightCameraVisible : 0u) | (twoSided ? kLightTwoSided : 0u);
    return light;
}

void setLookAtCamera(Scene& scene, Vec3 eye, Vec3 target, Vec3 up, float fovDeg, uint32_t fovIsVertical) {
    // The camera looks along -w, so w runs from target to eye. The up vector need not be
    // perpendicular to it, since u is rebuilt from w and r, but it must not be parallel or r could
    // not be normalised. Eye (0, 0, 3) and target 0 give r = +X, u = +Y, w = +Z.
    const Vec3 w = normalize(eye - target);
    const Vec3 r = normalize(cross(up, w));
    const Vec3 u = cross(w, r);
    scene.camera.transform = {r.x, u.x, w.x, eye.x, r.y, u.y, w.y, eye.y, r.z, u.z, w.z, eye.z};
    scene.camera.fov = fovDeg * 3.1415927f / 180;
    scene.camera.fovIsVertical = fovIsVertical;
    scene.hasCamera = true;
}

void setJob(Scene& scene, uint32_t width, uint32_t height, uint32_t samples, uint32_t maxDepth) {
    scene.settings.width = width;
    scene.settings.height = height;
    scene.settings.samples = samples;
    scene.settings.maxDepth = maxDepth;
    scene.settings.rrDepth = 3;
    scene.settings.indirectClamp = 0;
    scene.hasSettings = true;
}

void setEnvironment(Scene& scene, uint32_t type, Vec3 colour, float intensity) {
    scene.environment.type = type;
    scene.environment.colour = {colour.x, colour.y, colour.z};
    scene.environment.intensity = intensity;
    scene.hasEnvironment = true;
}

Scene makeFurnaceScene(const Material& material, const std::string& meshName) {
    Scene scene;
    // Built without normals; 256 segments and 128 rings give 65024 triangles.
    scene.meshes.push_back(tessellateSphere(1, meshName, 1.0f, 256, 128, false));
    scene.materials.push_back(material);
    scene.instances.push_back(makeInstance(1, 1, material.id, "sphere", kIdentityTransform));
    setEnvironment(scene, kEnvConstant, {1, 1, 1}, 1.0f);
    // The unit sphere, seen under the half-angle asin(1/3) from the eye, fills 80 % of the half-width.
    const float fov = 2 * std::atan(std::tan(std::asin(0.33333334f)) / 0.8f) * 180 / 3.1415927f;
    setLookAtCamera(scene, {0, 0, 3}, {0, 0, 0}, {0, 1, 0}, fov, 0);
    setJob(scene, 256, 256, 1024, 64);
    return scene;
}

Scene makeFurnaceLambert() { return makeFurnaceScene(makeAlbedoMaterial(1, "white_albedo_1", 1, 1, 1), "sphere_flat"); }

Scene makeFurnaceGgx(float roughness) {
    return makeFurnaceScene(makeConductorMaterial(1, format("white_conductor_r%.2f", double(roughness)), 1, 1, 1,
                                                  roughness),
                            "sphere_flat");
}

}  // namespace quorin
