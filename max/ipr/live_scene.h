#pragma once

// Record-by-record comparison of a fresh translation with an interactive session's live scene:
// what differs is copied into the live scene and noted in the pending changes.

#include <functional>
#include <vector>

#include "common/scene/scene.h"
#include "max/ipr/pending_changes.h"

namespace quorin::max::ipr {

// Floats compare by value: a NaN on either side differs, 0.0 equals -0.0.
bool sameFloats(const float* a, const float* b, size_t count);
bool sameTransform(const Transform3x4& a, const Transform3x4& b);
// Every field but the id.
bool sameMesh(const Mesh& a, const Mesh& b);
bool sameInstance(const Instance& a, const Instance& b);
// The records as a delta holding only them would carry them.
bool sameMaterial(const Material& a, const Material& b);
bool sameTexture(const Texture& a, const Texture& b);
bool sameLight(const Light& a, const Light& b);
bool sameEnvironment(const Environment& a, const Environment& b);
bool sameColour(const ColourSettings& a, const ColourSettings& b);

// Makes `live` the `fresh` list (in its order): a new id or a record that differs is marked
// changed, an id no longer there removed.
template <typename Record>
void diffRecords(std::vector<Record>& live, std::vector<Record> fresh, RecordKind kind, PendingChanges& pending,
                 const std::function<bool(const Record&, const Record&)>& same);

// The instance's transform list becomes exactly `transform`; false when its first transform
// already equals it (nothing changes then).
bool moveInstance(Instance& instance, const Transform3x4& transform);

// The delta of the pending changes: the live records whose ids changed, in live order, the
// environment and colour settings when they changed, the removed ids ascending, and the live
// scene's time and frame.
SceneDelta buildDelta(const Scene& live, const PendingChanges& pending);

}  // namespace quorin::max::ipr
