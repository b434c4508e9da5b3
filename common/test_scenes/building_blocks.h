#pragma once

// Procedural meshes and record builders of the built-in test scenes. They take no input but
// their arguments, so the same call always gives the same records, bit for bit.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/scene/scene.h"

namespace quorin {

// Single-precision constants used by every builder.
inline constexpr float kPi = 3.1415927f;
inline constexpr float kTwoPi = 6.2831855f;
inline constexpr float kFourPi = 12.566371f;

struct Vec3 {
    float x = 0, y = 0, z = 0;
};

Vec3 operator+(Vec3 a, Vec3 b);
Vec3 operator-(Vec3 a, Vec3 b);
Vec3 operator*(Vec3 a, float s);
Vec3 cross(Vec3 a, Vec3 b);
float dot(Vec3 a, Vec3 b);
Vec3 normalize(Vec3 v);

using Quad = std::array<Vec3, 4>;

// UV sphere: 2 + segments * (rings - 1) vertices, 2 * segments * (rings - 1) triangles,
// counter-clockwise from outside. rings must be at least 2.
Mesh tessellateSphere(uint64_t id, const std::string& name, float radius, uint32_t segments, uint32_t rings,
                      bool withNormals);
// (n + 1)^2 vertices over [-1, 1] in X and Z facing +Y, with normals and UV set 0;
// `displaced` adds the height field 0.02 sin(4 pi x) sin(4 pi z). n must be at least 1.
Mesh makePlaneMesh(uint64_t id, const std::string& name, uint32_t n, bool displaced);
Mesh makeCubeMesh(uint64_t id, const std::string& name);
// Two triangles per quad, corners multiplied by `scale`; no normals, no UVs.
Mesh makeQuadMesh(uint64_t id, const std::string& name, const std::vector<Quad>& quads, float scale);

Instance makeInstance(uint64_t id, uint64_t meshId, uint64_t materialId, const std::string& name,
                      const Transform3x4& transform);
// Rows (s, 0, 0, x), (0, s, 0, y), (0, 0, s, z).
Transform3x4 scaleAt(float s, Vec3 at);
Transform3x4 translation(Vec3 at);

Material makeNamedMaterial(uint64_t id, const std::string& name);
Material makeAlbedoMaterial(uint64_t id, const std::string& name, float r, float g, float b);
Material makeConductorMaterial(uint64_t id, const std::string& name, float r, float g, float b, float roughness);

// Rectangle centred at P in the plane of U and V, emitting towards -cross(U, V).
Light makeLight(uint64_t id, const std::string& name, Vec3 P, Vec3 U, Vec3 V, float sizeX, float sizeY, Vec3 colour,
                float intensity);
// A light at P whose emitting side faces T.
Light makeAimedLight(uint64_t id, const std::string& name, uint32_t type, Vec3 P, Vec3 T, float sizeX, float sizeY,
                     float intensity, uint32_t units, bool twoSided, bool visibleToCamera);
Vec3 perpendicularUnit(Vec3 n);

void setLookAtCamera(Scene& scene, Vec3 eye, Vec3 target, Vec3 up, float fovDeg, uint32_t fovIsVertical);
// Size, samples and depth; every built-in scene uses rrDepth 3 and no indirect clamp.
void setJob(Scene& scene, uint32_t width, uint32_t height, uint32_t samples, uint32_t maxDepth);
void setEnvironment(Scene& scene, uint32_t type, Vec3 colour, float intensity);

// A unit sphere of the given material in a white constant environment.
Scene makeFurnaceScene(const Material& material, const std::string& meshName);
Scene makeFurnaceLambert();
Scene makeFurnaceGgx(float roughness);

// A built-in scene with the name it is written under.
struct NamedScene {
    std::string name;
    Scene scene;
};

}  // namespace quorin
