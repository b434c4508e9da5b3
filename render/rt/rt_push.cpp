/*
 * Derives an orthonormal camera basis from a look-at camera and packs it with the trace settings
 * into the push block; two of the w components carry the tangent and the aspect ratio.
 */
#include "render/rt/rt_push.h"

#include <cmath>

namespace quorin {
namespace {

// A zero vector is left as it is, so no division by zero puts NaN in the basis.
void normalize3(float v[3]) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0.0f) {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    }
}

}  // namespace

RtScenePush makeRtScenePush(const RtCamera& camera, uint32_t width, uint32_t height, uint32_t mode, uint32_t spp,
                            uint32_t seed, uint32_t prevCount, float jitterX, float jitterY) {
    float f[3] = {camera.target[0] - camera.eye[0], camera.target[1] - camera.eye[1], camera.target[2] - camera.eye[2]};
    normalize3(f);
    // right = normalize(cross(f, +Y)); world up is +Y.
    float right[3] = {-f[2], 0.0f, f[0]};
    normalize3(right);
    // Needs no normalizing, being the cross product of perpendicular unit vectors.
    const float up[3] = {right[1] * f[2] - right[2] * f[1], right[2] * f[0] - right[0] * f[2],
                         right[0] * f[1] - right[1] * f[0]};

    RtScenePush push{};
    // Dividing by 360 halves the angle and converts it to radians: 40 degrees gives tan(20
    // degrees), about 0.364.
    push.camPos = {camera.eye[0], camera.eye[1], camera.eye[2], std::tan(camera.fovYDegrees * 3.1415927f / 360.0f)};
    push.camRight = {right[0], right[1], right[2],
                     height > 0 ? static_cast<float>(width) / static_cast<float>(height) : 0.0f};
    push.camUp = {up[0], up[1], up[2], 0.0f};
    push.camFwd = {f[0], f[1], f[2], 0.0f};
    push.width = width;
    push.height = height;
    push.mode = mode;
    push.spp = spp;
    push.seed = seed;
    push.prevCount = prevCount;
    push.jitterX = jitterX;
    push.jitterY = jitterY;
    return push;
}

}  // namespace quorin
