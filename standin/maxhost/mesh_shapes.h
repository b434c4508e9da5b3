#pragma once

// The simple shapes a scene script can ask for, built as the host's triangle meshes with
// normals and texture coordinates, in object space with z up.

#include <vector>

#include "sdk/maxsdk/mesh.h"

namespace quorin::maxhost {

// Width along x, length along y, height along z; the base centred on the origin. Each side
// has its own normal and the texture square (0,0)-(1,1).
Mesh boxMesh(float width, float length, float height);
// Width along x and length along y, centred on the origin, facing +z.
Mesh planeMesh(float width, float length);
// Centred on the origin, `segments` (at least 4) around and segments / 2 from pole to pole,
// smooth normals and latitude-longitude texture coordinates.
Mesh sphereMesh(float radius, int segments);

// Gives the shape's first map channel to each of `channels` (replacing the shape's own).
void setMapChannels(Mesh& mesh, const std::vector<int>& channels);

}  // namespace quorin::maxhost
