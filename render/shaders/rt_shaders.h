#pragma once

#include "render/shaders/shader_code.h"

namespace quorin {

// The RtScene test renderer's ray-tracing stages, in pipeline stage order.
extern const ShaderCode kRtRayGenShader;      // "rayGen"
extern const ShaderCode kRtMissShader;        // "miss"
extern const ShaderCode kRtClosestHitShader;  // "closestHit"

}  // namespace quorin
