#pragma once

#include <cstdint>

namespace quorin {

// Camera of the test renderer: a look-at eye with a vertical field of view.
struct RtCamera {
    float eye[3] = {0, 0, 0};
    float target[3] = {0, 0, -1};
    float fovYDegrees = 40.0f;
};

// The 96-byte push-constant block read by the RtScene ray-generation shader (std430).
struct RtScenePush {
    float camPos[4];    // eye; w = tan(vertical fov / 2)
    float camRight[4];  // right axis; w = width / height
    float camUp[4];     // up axis; w = 0
    float camFwd[4];    // viewing axis; w = 0
    uint32_t width;
    uint32_t height;
    uint32_t mode;       // 0 debug shading, 1 path tracing with random jitter, 2 with the given jitter
    uint32_t spp;        // samples per pixel of this dispatch, 1..1024
    uint32_t seed;
    uint32_t prevCount;  // samples already accumulated in the outputs; 0 restarts them
    float jitterX;       // pixel offset for mode 2
    float jitterY;
};
static_assert(sizeof(RtScenePush) == 96, "RtScenePush must match the shader's push-constant block");

enum RtMode : uint32_t { kRtModeDebug = 0, kRtModePathTrace = 1, kRtModePathTraceFixedJitter = 2 };

RtScenePush makeRtScenePush(const RtCamera& camera, uint32_t width, uint32_t height, uint32_t mode,
                            uint32_t spp, uint32_t seed, uint32_t prevCount, float jitterX,
                            float jitterY);

}  // namespace quorin
