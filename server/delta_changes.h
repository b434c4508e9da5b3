#pragma once

// What a delta LOAD changed, in the terms the path tracer's update and the LDED reply use.

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "common/scene/scene.h"
#include "render/pt/scene_update.h"

namespace quorin::server {

// The update a delta asks for, from the changes parsing it into the held scene reported.
// heldMeshIds: the meshes the held scene had before the delta (an edited one among them can be
// refitted in place; a new or removed one rebuilds the geometry).
SceneUpdate summarizeChanges(const std::vector<SceneChange>& changes, const std::unordered_set<uint64_t>& heldMeshIds);

// LoadStats::changeBits of an applied delta.
uint32_t deltaChangeBits(const SceneUpdate& update, const SceneUpdateResult& result);

}  // namespace quorin::server
