#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace quorin {

// The fixed scene of the test renderer: a floor, a leaning triangle and a turned box
// (15 vertices, 15 triangles, 3 flat colours). World up is +Y.
struct RtTestScene {
    std::vector<float> vertices;         // x, y, z, 1 per vertex
    std::vector<uint32_t> indices;       // three per triangle
    std::vector<uint32_t> triMaterials;  // one material index per triangle
    std::vector<float> materials;        // r, g, b, w per material

    uint32_t vertexCount() const { return static_cast<uint32_t>(vertices.size() / 4); }
    uint32_t triangleCount() const { return static_cast<uint32_t>(triMaterials.size()); }

    // Appends the triangles (three indices each) with one material for all of them.
    void addTriangles(std::initializer_list<uint32_t> triangleIndices, uint32_t material);
};

RtTestScene buildRtTestScene();

}  // namespace quorin
