#include "common/scene/scene.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "common/scene/scene_ids.h"

namespace quorin {

uint32_t pixelFormatBytes(uint32_t format) {
    switch (format) {
    case kPixelFormatRgba8: return 4;
    case kPixelFormatRgba32f: return 16;
    default: return 0;
    }
}

double lightArea(const Light& light) {
    const Transform3x4& t = light.transform;
    const double sx = light.size[0], sy = light.size[1];
    const double eu[3] = {t[0] * sx, t[4] * sx, t[8] * sx};
    const double ev[3] = {t[1] * sy, t[5] * sy, t[9] * sy};
    const double c[3] = {eu[1] * ev[2] - eu[2] * ev[1], eu[2] * ev[0] - eu[0] * ev[2], eu[0] * ev[1] - eu[1] * ev[0]};
    const double area = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    // The size gives full widths, so the half axes bring in pi/4: a 2 x 3 disk under the identity
    // covers 6 * 0.785 = 4.71.
    return light.type == kLightDisk ? area * 0.7853981633974483 : area;
}

bool hasEmittingArea(const Light& light) {
    const double area = lightArea(light);
    return area >= double(FLT_MIN) && area <= double(FLT_MAX);  // false for a NaN too
}

uint64_t Scene::triangleCount() const {
    uint64_t total = 0;
    for (const Mesh& m : meshes) total += m.indices.size() / 3;
    return total;
}

uint64_t Scene::instancedTriangleCount() const {
    IdMap<uint64_t> trianglesByMesh;
    trianglesByMesh.reserve(meshes.size());
    // try_emplace keeps the first mesh when two share an id, the same rule as IdIndex.
    for (const Mesh& m : meshes) trianglesByMesh.try_emplace(m.id, m.indices.size() / 3);
    uint64_t total = 0;
    for (const Instance& inst : instances) {
        auto it = trianglesByMesh.find(inst.meshId);
        if (it != trianglesByMesh.end()) total += it->second;
    }
    return total;
}

const char* chunkKindTag(ChunkKind kind) {
    static const char* const tags[] = {"MESH", "INST", "MATL", "TEXR", "LGHT", "CAMR", "ENVR", "SETT", "AOVS", "COLR"};
    auto i = static_cast<unsigned>(kind);
    return i < std::size(tags) ? tags[i] : "????";
}

namespace {

// Clamp to [-1, 1], scale to 32767 and round halves away from zero.
int16_t snorm16(float v) {
    // The negated test also catches NaN, which must become 0 here because lround has no defined
    // result for it.
    if (!(v >= -1.0f)) v = std::isnan(v) ? 0.0f : -1.0f;
    if (v > 1.0f) v = 1.0f;
    return static_cast<int16_t>(std::lround(v * 32767.0f));
}

// Zero must count as positive: with a sign of 0, straight down (0, 0, -1) would fold to (0, 0),
// the code for straight up.
float signNotZero(float v) { return v < 0.0f ? -1.0f : 1.0f; }

}  // namespace

uint32_t packOctahedral(float x, float y, float z) {
    float s = std::fabs(x) + std::fabs(y) + std::fabs(z);
    float a = 0.0f, b = 0.0f;
    bool lower = false;
    // A zero or NaN sum skips the division and packs as word 0, the same as +z. The input need not
    // have unit length.
    if (s > 0.0f) {
        a = x / s;
        b = y / s;
        lower = z < 0.0f;
    }
    float u = a, v = b;
    if (lower) {
        u = (1.0f - std::fabs(b)) * signNotZero(a);
        v = (1.0f - std::fabs(a)) * signNotZero(b);
    }
    // Going through uint16_t stops a negative u from sign-extending over v: -32767 becomes 0x8001.
    auto u16 = static_cast<uint16_t>(snorm16(u));
    auto v16 = static_cast<uint16_t>(snorm16(v));
    return (static_cast<uint32_t>(v16) << 16) | u16;
}

}  // namespace quorin
