#pragma once

#include <cstdint>

#include "common/scene/scene.h"

namespace quorin {

// Most problems one validation report lists; the rest are dropped so the message stays bounded.
inline constexpr size_t kMaxValidationProblems = 20;

// Returns when the scene may be rendered; otherwise throws one Error "scene validation
// failed:" followed by up to 20 lines "\n  <problem>". Never modifies the scene.
void validateScene(const Scene& scene);

// Throws "<what>: resolution WxH is out of range (each side must be 1..32768)" unless both
// sides are within 1..32768.
void checkResolution(uint32_t width, uint32_t height, const char* what);

}  // namespace quorin
