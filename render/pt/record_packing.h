#pragma once

#include <cstdint>
#include <vector>

#include "render/shaders/pt_records.h"

namespace quorin {

struct Mesh;

struct Aabb {
    float min[3] = {1e30f, 1e30f, 1e30f};
    float max[3] = {-1e30f, -1e30f, -1e30f};
};

// MeshGpu flag bits of a mesh: normals, slots, uv sets 0-3, tangents.
uint32_t meshFlags(const Mesh& mesh);
// Object-space bounds over the complete position triples; an empty mesh keeps the empty box.
Aabb meshBounds(const Mesh& mesh);
// Grows a box by the eight corners of another, placed by a row-major 3x4 transform.
void growBounds(Aabb& bounds, const Aabb& box, const float transform[12]);

// Normal matrix (inverse transpose of the upper 3x3 of a row-major 3x4 transform) as three
// rows with w = 0: the cofactor rows over the determinant, undivided when it is exactly 0.
void normalMatrixRows(const float transform[12], GpuFloat4 rows[3]);

// Shader feature bits a material needs, from its 60-word block (as stored, before colour
// conversion) and the parameters its uploaded texture entries drive.
uint32_t materialFeatureBits(const float words[kMaterialBlockWords], const std::vector<uint32_t>& texturedParams);

// The material needs the any-hit opacity test: geometry_opacity < 1 or an opacity texture.
bool materialCutout(const float words[kMaterialBlockWords], const std::vector<uint32_t>& texturedParams);

}  // namespace quorin
