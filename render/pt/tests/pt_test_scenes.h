#pragma once

// Small scenes for the path tracer's GPU tests, built with the scene model directly.

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/scene/material_block.h"
#include "common/scene/scene.h"
#include "render/gpu/vk_context.h"
#include "render/pt/path_tracer.h"

namespace quorin::testing {

// A square of side `size` in the plane z = `z`, facing +z, with one uv set over it.
inline Mesh squareMesh(uint64_t id, float size, float z, bool withUv = true) {
    Mesh m;
    m.id = id;
    m.name = "square";
    const float h = size / 2;
    m.positions = {-h, -h, z, h, -h, z, h, h, z, -h, h, z};
    m.indices = {0, 1, 2, 0, 2, 3};
    if (withUv) m.uvs[0] = {0, 0, 1, 0, 1, 1, 0, 1};
    return m;
}

// A diffuse material that also glows in its own colour, so a depth-1 image shows it unlit.
inline Material flatMaterial(uint64_t id, float r, float g, float b) {
    Material m;
    m.id = id;
    m.name = "flat";
    m.base_color = {r, g, b};
    m.specular_weight = 0;
    m.emission_color = {r, g, b};
    m.emission_luminance = 1;
    return m;
}

inline Instance instanceOf(uint64_t id, uint64_t meshId, std::vector<uint64_t> materials) {
    Instance i;
    i.id = id;
    i.meshId = meshId;
    i.materialIds = std::move(materials);
    return i;
}

// One red square of 2 m, 5 m in front of the default camera (which looks down -z).
inline Scene oneSquareScene() {
    Scene s;
    s.meshes.push_back(squareMesh(1, 2, -5));
    s.materials.push_back(flatMaterial(10, 1, 0, 0));
    s.instances.push_back(instanceOf(100, 1, {10}));
    return s;
}

// First-hit image of the loaded scene: one path of depth 1 per pixel (what the camera sees
// directly: emission, light quads, the environment), read back as RGBA floats.
std::vector<float> traceFirstHit(VkContext& ctx, PathTracer& pt, uint32_t width, uint32_t height,
                                 const float envRadiance[3] = nullptr);

// The contents of a device-local buffer, copied back to the host.
std::vector<uint8_t> readBuffer(VkContext& ctx, const GpuBuffer& buffer);

template <typename T>
std::vector<T> readRecords(VkContext& ctx, const GpuBuffer& buffer) {
    const std::vector<uint8_t> bytes = readBuffer(ctx, buffer);
    std::vector<T> out(bytes.size() / sizeof(T));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
    return out;
}

}  // namespace quorin::testing
