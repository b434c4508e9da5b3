#pragma once

// The host's triangle mesh: vertex positions and faces with their material IDs, explicit
// normals with faces of their own, and map channels (texture coordinates) with theirs. Every
// face list is parallel to the position faces when it is complete.

#include <array>
#include <cstdint>
#include <vector>

#include "sdk/maxsdk/max_types.h"

using MtlID = unsigned short;

// Three corner indices into one of the mesh's value lists.
using MeshFace = std::array<DWORD, 3>;

class Mesh {
public:
    struct MapChannel {
        int channel = 1;             // 1..99 texture channels (0 is vertex colour)
        std::vector<Point3> values;  // UVW
        std::vector<MeshFace> faces;
    };

    std::vector<Point3> verts;
    std::vector<MeshFace> faces;
    std::vector<MtlID> faceMtlIds;  // one a face, or shorter (missing entries are ID 0)
    std::vector<Point3> normals;
    std::vector<MeshFace> normalFaces;
    std::vector<MapChannel> maps;
};
