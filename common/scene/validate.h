#pragma once

#include <cstdint>

#include "common/scene/scene.h"
#include "common/scene/scene_ids.h"

namespace quorin {

// Most problems one validation report lists; the rest are dropped so the message stays bounded.
inline constexpr size_t kMaxValidationProblems = 20;

// Returns when the scene may be rendered; otherwise throws one Error "scene validation
// failed:" followed by up to 20 lines "\n  <problem>". Never modifies the scene.
void validateScene(const Scene& scene);

// What a reader found in a mesh's positions and indices while it copied them, so that
// validation need not read millions of values a second time. It stands for the arrays it
// was taken of: a mesh whose arrays are others (other storage or length, or another vertex
// count) is checked as usual.
struct MeshArrayScan {
    const float* positions = nullptr;
    size_t positionCount = 0;
    const uint32_t* indices = nullptr;
    size_t indexCount = 0;
    uint64_t vertexCount = 0;  // what the indices were checked against
    bool nonFinitePosition = false;
    bool indexOutOfRange = false;
};

// validateScene, taking the scans (by mesh id) in place of reading those arrays again.
void validateScene(const Scene& scene, const IdMap<MeshArrayScan>& scans);

// The checks the scans make, on any stretch of an array.
bool anyNonFinite(const float* values, size_t count);
bool anyIndexOutOfRange(const uint32_t* indices, size_t count, uint64_t vertices);

// Throws "<what>: resolution WxH is out of range (each side must be 1..32768)" unless both
// sides are within 1..32768.
void checkResolution(uint32_t width, uint32_t height, const char* what);

}  // namespace quorin
