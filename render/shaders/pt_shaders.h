#pragma once

#include "render/shaders/shader_code.h"

namespace quorin {

// The path tracer's ray-tracing stages, in pipeline stage order.
extern const ShaderCode kPtRayGenShader;      // "rayGen"
extern const ShaderCode kPtMissShader;        // "miss"
extern const ShaderCode kPtClosestHitShader;  // "closestHit"
extern const ShaderCode kPtAnyHitShader;      // "anyHit"

}  // namespace quorin
