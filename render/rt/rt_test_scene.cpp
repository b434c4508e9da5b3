/*
 * Builds a small fixed mesh in code, appending vertices in an order that the literal triangle
 * indices rely on.
 */
#include "render/rt/rt_test_scene.h"

#include <cmath>

namespace quorin {

// Six indices add two entries to triMaterials, keeping it parallel to the triangles in indices.
void RtTestScene::addTriangles(std::initializer_list<uint32_t> triangleIndices, uint32_t material) {
    indices.insert(indices.end(), triangleIndices);
    triMaterials.insert(triMaterials.end(), triangleIndices.size() / 3, material);
}

RtTestScene buildRtTestScene() {
    RtTestScene scene;
    auto vertex = [&scene](float x, float y, float z) { scene.vertices.insert(scene.vertices.end(), {x, y, z, 1.0f}); };

    // Floor, vertices 0-3.
    vertex(-10, 0, -10);
    vertex(10, 0, -10);
    vertex(10, 0, 10);
    vertex(-10, 0, 10);
    scene.addTriangles({0, 2, 1, 0, 3, 2}, 0);

    // Leaning triangle, vertices 4-6.
    vertex(-1.0f, 1.9f, -0.2f);
    vertex(-0.3f, 0.0f, 0.3f);
    vertex(-1.9f, 0.0f, -0.4f);
    scene.addTriangles({6, 5, 4}, 1);

    // Unit box turned by 30 degrees about +Y, vertices 7-14: corner k takes x from bit 0,
    // y from bit 1 and z from bit 2.
    const float c = std::cos(0.5236f);
    const float s = std::sin(0.5236f);
    for (uint32_t k = 0; k < 8; ++k) {
        const float a = (k & 1) ? 0.5f : -0.5f;
        const float b = (k & 4) ? 0.5f : -0.5f;
        const float y = (k & 2) ? 1.0f : 0.0f;
        // Corner 5 has a = b = 0.5 and y = 0, which lands at about (1.283, 0, 0.583) after the
        // turn and the shift by 1.1 in x and -0.1 in z.
        vertex(c * a + 1.1f - s * b, y, s * a - 0.1f + c * b);
    }
    const uint32_t faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}};
    for (const auto& face : faces) {
        // Corners become vertex indices by adding 7: face 0, 1, 3, 2 gives triangles 7, 8, 10 and
        // 7, 10, 9.
        const uint32_t p = 7 + face[0], q = 7 + face[1], r = 7 + face[2], t = 7 + face[3];
        scene.addTriangles({p, q, r, p, r, t}, 2);
    }

    scene.materials = {0.6f,  0.6f,  0.6f,  1.0f,   // floor
                       0.75f, 0.2f,  0.15f, 1.0f,   // leaning triangle
                       0.2f,  0.35f, 0.75f, 1.0f};  // box
    return scene;
}

}  // namespace quorin
