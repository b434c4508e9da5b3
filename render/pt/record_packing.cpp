/*
 * Turns scene data into the small values the path tracer's records carry: flag words, boxes,
 * normal matrices and material decisions. The functions keep no state and can be called in any
 * order, though a box from meshBounds is in the right form to be placed by growBounds. Both
 * material functions treat a textured parameter as one that may take a value its stored word does
 * not show.
 */
#include "render/pt/record_packing.h"

#include <algorithm>

#include "common/scene/scene.h"

namespace quorin {
namespace {

bool drives(const std::vector<uint32_t>& params, uint32_t p) {
    return std::find(params.begin(), params.end(), p) != params.end();
}

}  // namespace

uint32_t meshFlags(const Mesh& m) {
    uint32_t f = 0;
    if (!m.normals.empty()) f |= kMeshHasNormals;
    if (!m.triSlots.empty()) f |= kMeshHasSlots;
    for (uint32_t k = 0; k < 4; ++k) {
        // Shifting by k relies on the four uv flags being consecutive bits that start at
        // kMeshHasUv0.
        if (!m.uvs[k].empty()) f |= kMeshHasUv0 << k;
    }
    if (!m.tangents.empty()) f |= kMeshHasTangents;
    return f;
}

Aabb meshBounds(const Mesh& m) {
    Aabb b;
    // Seven floats give two points (i = 0 and 3), and the odd one is ignored. Adding to i, not
    // subtracting from size(), avoids unsigned wrap-around on an empty mesh.
    for (size_t i = 0; i + 2 < m.positions.size(); i += 3) {
        for (int a = 0; a < 3; ++a) {
            b.min[a] = std::min(b.min[a], m.positions[i + a]);
            b.max[a] = std::max(b.max[a], m.positions[i + a]);
        }
    }
    return b;
}

void growBounds(Aabb& bounds, const Aabb& box, const float t[12]) {
    for (int corner = 0; corner < 8; ++corner) {
        // Bits 0, 1 and 2 of corner choose max or min in x, y and z, so corner 5 is (max, min,
        // max).
        const float p[3] = {(corner & 1) ? box.max[0] : box.min[0], (corner & 2) ? box.max[1] : box.min[1],
                            (corner & 4) ? box.max[2] : box.min[2]};
        for (int r = 0; r < 3; ++r) {
            const float w = t[r * 4] * p[0] + t[r * 4 + 1] * p[1] + t[r * 4 + 2] * p[2] + t[r * 4 + 3];
            bounds.min[r] = std::min(bounds.min[r], w);
            bounds.max[r] = std::max(bounds.max[r], w);
        }
    }
}

void normalMatrixRows(const float t[12], GpuFloat4 rows[3]) {
    const float a = t[0], b = t[1], c = t[2];
    const float d = t[4], e = t[5], f = t[6];
    const float g = t[8], h = t[9], i = t[10];
    // Cofactor matrix of M, row by row.
    float cof[3][3] = {{e * i - f * h, f * g - d * i, d * h - e * g},
                       {c * h - b * i, a * i - c * g, b * g - a * h},
                       {b * f - c * e, c * d - a * f, a * e - b * d}};
    // Expands along the first row, reusing its cofactors. A scale of (2, 1, 1) gives det 2 and
    // cofactors (1, 2, 2), hence a diagonal of (0.5, 1, 1).
    const float det = a * cof[0][0] + b * cof[0][1] + c * cof[0][2];
    for (int r = 0; r < 3; ++r) {
        if (det != 0.0f) {  // a NaN determinant still divides
            for (float& v : cof[r]) v /= det;
        }
        rows[r] = {cof[r][0], cof[r][1], cof[r][2], 0.0f};
    }
}

uint32_t materialFeatureBits(const float w[kMaterialBlockWords], const std::vector<uint32_t>& params) {
    uint32_t bits = 0;
    if (!params.empty()) bits |= kFeatureTextures;
    // A stored 0 is not enough to drop the feature, because a texture may raise the value at some
    // points.
    if (w[kWordBaseMetalness] > 0 || w[kWordSpecularWeight] > 0 || drives(params, kWordBaseMetalness) ||
        drives(params, kWordSpecularWeight))
        bits |= kFeatureSpecular;
    if (w[kWordTransmissionWeight] > 0 || drives(params, kWordTransmissionWeight)) bits |= kFeatureTransmission;
    if (w[kWordCoatWeight] > 0 || drives(params, kWordCoatWeight)) bits |= kFeatureCoat;
    return bits;
}

bool materialCutout(const float w[kMaterialBlockWords], const std::vector<uint32_t>& params) {
    return w[kWordGeometryOpacity] < 1.0f || drives(params, kWordGeometryOpacity);
}

}  // namespace quorin
