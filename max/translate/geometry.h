#pragma once

// Geometry nodes as meshes and instances: one mesh per instancing pool, collected from the
// pool's representative node, and one instance per node.

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/scene/scene.h"
#include "max/translate/translation_context.h"

namespace quorin::max {

// What the walk counted, for the summary line.
struct GeometryCounts {
    size_t emptySkipped = 0;       // nodes whose mesh has no triangle
    uint64_t uniqueTriangles = 0;  // over the pools with a mesh
    uint64_t instancedTriangles = 0;
};

// Walks the geometry nodes in the host's order and appends meshes and instances to the
// context's scene (in live mode only the meshes collected again).
GeometryCounts translateGeometry(TranslationContext& context, const std::vector<INode*>& nodes, const View& view,
                                 MaxSDK::RenderingAPI::TranslationHelpers::INodeInstancingPool::IManager& pools);

// Fills `mesh` with the node's render mesh at t (positions in the node's object units). The
// largest face material ID, 0 when every triangle has ID 0 (the mesh then has no slots).
uint32_t collectMesh(INode& node, const View& view, TimeValue t, Mesh& mesh);

// The transforms at t of the nodes that still exist and have an instance id.
std::vector<std::pair<uint64_t, Transform3x4>> collectInstances(
    TimeValue t, const std::unordered_map<uint32_t, uint64_t>& instanceIds, const std::vector<uint32_t>& handles);

}  // namespace quorin::max
