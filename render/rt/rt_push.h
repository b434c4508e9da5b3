#pragma once

#include <cstdint>

#include "render/shaders/rt_records.h"

namespace quorin {

// Camera of the test renderer: a look-at eye with a vertical field of view.
struct RtCamera {
    float eye[3] = {0, 0, 0};
    float target[3] = {0, 0, -1};
    float fovYDegrees = 40.0f;
};

RtScenePush makeRtScenePush(const RtCamera& camera, uint32_t width, uint32_t height, uint32_t mode, uint32_t spp,
                            uint32_t seed, uint32_t prevCount, float jitterX, float jitterY);

}  // namespace quorin
