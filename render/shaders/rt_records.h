// The RtScene test renderer's push constants, bindings and modes, declared once for the host
// (C++) and its shaders (GLSL). The records test compares the C++ layout with glslang's.
#ifndef QUORIN_RT_RECORDS_H
#define QUORIN_RT_RECORDS_H

#include "common/gpu_shared.h"

#ifdef __cplusplus
namespace quorin {
#endif

// Descriptor set 0: the scene (0-4) and the four outputs (5-8).
QR_CONST(uint32_t, kRtBindScene, 0u);
QR_CONST(uint32_t, kRtBindVertices, 1u);
QR_CONST(uint32_t, kRtBindIndices, 2u);
QR_CONST(uint32_t, kRtBindTriMaterials, 3u);
QR_CONST(uint32_t, kRtBindMaterials, 4u);
QR_CONST(uint32_t, kRtBindOutColor, 5u);
QR_CONST(uint32_t, kRtBindOutAlbedo, 6u);
QR_CONST(uint32_t, kRtBindOutNormal, 7u);
QR_CONST(uint32_t, kRtBindOutDepth, 8u);
QR_CONST(uint32_t, kRtBindingCount, 9u);

// RtScenePush.mode
QR_CONST(uint32_t, kRtModeDebug, 0u);                 // shaded debug view
QR_CONST(uint32_t, kRtModePathTrace, 1u);             // diffuse path tracing, random jitter
QR_CONST(uint32_t, kRtModePathTraceFixedJitter, 2u);  // the same with the given jitter

// The push constants of every dispatch (96 bytes).
struct RtScenePush {
    QR_FLOAT4 camPos;    // eye; w = tan(vertical fov / 2)
    QR_FLOAT4 camRight;  // right axis; w = width / height
    QR_FLOAT4 camUp;     // up axis; w = 0
    QR_FLOAT4 camFwd;    // viewing axis; w = 0
    QR_UINT width;
    QR_UINT height;
    QR_UINT mode;  // kRtMode*
    QR_UINT spp;   // samples per pixel of this dispatch, 1..1024
    QR_UINT seed;
    QR_UINT prevCount;  // samples already accumulated in the outputs; 0 restarts them
    QR_FLOAT jitterX;   // pixel offset for kRtModePathTraceFixedJitter
    QR_FLOAT jitterY;
};

#ifdef __cplusplus
static_assert(sizeof(RtScenePush) == 96);
static_assert(offsetof(RtScenePush, camRight) == 16 && offsetof(RtScenePush, camUp) == 32);
static_assert(offsetof(RtScenePush, camFwd) == 48 && offsetof(RtScenePush, width) == 64);
static_assert(offsetof(RtScenePush, height) == 68 && offsetof(RtScenePush, mode) == 72);
static_assert(offsetof(RtScenePush, spp) == 76 && offsetof(RtScenePush, seed) == 80);
static_assert(offsetof(RtScenePush, prevCount) == 84 && offsetof(RtScenePush, jitterX) == 88);
static_assert(offsetof(RtScenePush, jitterY) == 92);

}  // namespace quorin
#endif

#endif  // QUORIN_RT_RECORDS_H
