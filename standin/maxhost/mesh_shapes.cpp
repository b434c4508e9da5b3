#include "standin/maxhost/mesh_shapes.h"

#include <cmath>
#include <numbers>

namespace quorin::maxhost {

namespace {

// Texture corners of a quad, counter-clockwise from its first corner.
const std::vector<Point3> kQuadTexture = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

// Two triangles of the quad (a, b, c, d), counter-clockwise seen from outside.
void addQuad(std::vector<MeshFace>& faces, DWORD a, DWORD b, DWORD c, DWORD d) {
    faces.push_back({a, b, c});
    faces.push_back({a, c, d});
}

}  // namespace

Mesh boxMesh(float width, float length, float height) {
    Mesh mesh;
    // Corner i: +x when bit 0 is set, +y for bit 1, the top for bit 2.
    for (int i = 0; i < 8; ++i)
        mesh.verts.push_back({(i & 1 ? 0.5f : -0.5f) * width, (i & 2 ? 0.5f : -0.5f) * length, i & 4 ? height : 0.0f});
    struct Side {
        DWORD corners[4];
        Point3 normal;
    };
    const Side sides[] = {
        {{4, 5, 7, 6}, {0, 0, 1}}, {{0, 2, 3, 1}, {0, 0, -1}}, {{0, 1, 5, 4}, {0, -1, 0}},
        {{2, 6, 7, 3}, {0, 1, 0}}, {{1, 3, 7, 5}, {1, 0, 0}},  {{0, 4, 6, 2}, {-1, 0, 0}},
    };
    Mesh::MapChannel texture{1, kQuadTexture, {}};
    for (const Side& side : sides) {
        const DWORD n = DWORD(mesh.normals.size());
        mesh.normals.push_back(side.normal);
        addQuad(mesh.faces, side.corners[0], side.corners[1], side.corners[2], side.corners[3]);
        addQuad(mesh.normalFaces, n, n, n, n);
        addQuad(texture.faces, 0, 1, 2, 3);
    }
    mesh.maps.push_back(std::move(texture));
    return mesh;
}

Mesh planeMesh(float width, float length) {
    Mesh mesh;
    const float x = 0.5f * width, y = 0.5f * length;
    mesh.verts = {{-x, -y, 0}, {x, -y, 0}, {x, y, 0}, {-x, y, 0}};
    addQuad(mesh.faces, 0, 1, 2, 3);
    mesh.normals = {{0, 0, 1}};
    addQuad(mesh.normalFaces, 0, 0, 0, 0);
    Mesh::MapChannel texture{1, kQuadTexture, {}};
    addQuad(texture.faces, 0, 1, 2, 3);
    mesh.maps.push_back(std::move(texture));
    return mesh;
}

Mesh sphereMesh(float radius, int segments) {
    Mesh mesh;
    const int around = segments < 4 ? 4 : segments;
    const int rings = around / 2;
    Mesh::MapChannel texture{1, {}, {}};
    // A grid of (rings + 1) x (around + 1) points: the seam and the poles repeat, so every
    // grid point has one position, normal and texture coordinate.
    for (int i = 0; i <= rings; ++i) {
        const double polar = std::numbers::pi * i / rings;
        for (int j = 0; j <= around; ++j) {
            const double azimuth = 2 * std::numbers::pi * j / around;
            const Point3 n(float(std::sin(polar) * std::cos(azimuth)), float(std::sin(polar) * std::sin(azimuth)),
                           float(std::cos(polar)));
            mesh.verts.push_back({n.x * radius, n.y * radius, n.z * radius});
            mesh.normals.push_back(n);
            texture.values.push_back({float(j) / around, 1.0f - float(i) / rings, 0});
        }
    }
    const auto at = [&](int i, int j) { return DWORD(i * (around + 1) + j); };
    for (int i = 0; i < rings; ++i) {
        for (int j = 0; j < around; ++j) {
            // Rows run from the top pole down, so (i+1) lies below i.
            const DWORD a = at(i + 1, j), b = at(i + 1, j + 1), c = at(i, j + 1), d = at(i, j);
            if (i > 0) mesh.faces.push_back({a, c, d});          // none at the top pole
            if (i + 1 < rings) mesh.faces.push_back({a, b, c});  // none at the bottom pole
        }
    }
    mesh.normalFaces = mesh.faces;
    texture.faces = mesh.faces;
    mesh.maps.push_back(std::move(texture));
    return mesh;
}

void setMapChannels(Mesh& mesh, const std::vector<int>& channels) {
    if (mesh.maps.empty()) return;
    const Mesh::MapChannel first = mesh.maps.front();
    mesh.maps.clear();
    for (int channel : channels) mesh.maps.push_back({channel, first.values, first.faces});
}

}  // namespace quorin::maxhost
