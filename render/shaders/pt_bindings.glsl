// The path tracer's descriptor set 0, push constants and ray payload, as every stage sees them.
// Record layouts come from pt_records.h, shared with the host.
#ifndef QUORIN_PT_BINDINGS_GLSL
#define QUORIN_PT_BINDINGS_GLSL

#extension GL_EXT_ray_tracing : require
#extension GL_EXT_nonuniform_qualifier : require

#include "render/shaders/pt_records.h"

// What a path or shadow ray met; the hit shaders fill it.
struct Payload {
    float t;     // hit distance; negative = miss
    uint prim;   // primitive index within the geometry
    uint inst;   // instance custom index; bit 23 marks a light quad
    vec2 bary;   // barycentrics of vertices 1 and 2
    uint seed;   // per-ray seed for the any-hit opacity test
};

layout(push_constant, std430) uniform PtPushBlock { PtPush pc; };

layout(set = 0, binding = 0) uniform accelerationStructureEXT gTlas;
layout(set = 0, binding = 1, std430) readonly buffer PositionsBuf { float gPositions[]; };
layout(set = 0, binding = 2, std430) readonly buffer IndicesBuf { uint gIndices[]; };
layout(set = 0, binding = 3, std430) readonly buffer NormalsBuf { uint gNormals[]; };
layout(set = 0, binding = 4, std430) readonly buffer TriSlotsBuf { uint gTriSlots[]; };
layout(set = 0, binding = 5, std430) readonly buffer MeshesBuf { MeshGpu gMeshes[]; };
layout(set = 0, binding = 6, std430) readonly buffer InstancesBuf { InstGpu gInstances[]; };
layout(set = 0, binding = 7, std430) readonly buffer InstMaterialsBuf { uint gInstMaterials[]; };
layout(set = 0, binding = 8, std430) readonly buffer MaterialsBuf { MatGpu gMaterials[]; };
layout(set = 0, binding = 9, std430) readonly buffer LightsBuf { LightGpu gLights[]; };
layout(set = 0, binding = 10, std430) readonly buffer AliasBuf { AliasGpu gAlias[]; };
layout(set = 0, binding = 11, std430) buffer AccumBuf { vec4 gAccum[]; };
layout(set = 0, binding = 12) uniform sampler2D gTextures[];
layout(set = 0, binding = 13, std430) readonly buffer LutBuf { float gLut[]; };
layout(set = 0, binding = 14, std430) readonly buffer TexInfoBuf { TexGpu gTexInfo[]; };
layout(set = 0, binding = 15, std430) readonly buffer MatTexBuf { uvec4 gMatTex[]; };
layout(set = 0, binding = 16, std430) readonly buffer UvsBuf { vec2 gUvs[]; };
layout(set = 0, binding = 17, std430) readonly buffer TangentsBuf { vec4 gTangents[]; };
layout(set = 0, binding = 18, std430) readonly buffer EnvAliasBuf { AliasGpu gEnvAlias[]; };
layout(set = 0, binding = 19, std430) buffer AccumHalfBuf { vec4 gAccumHalf[]; };
layout(set = 0, binding = 20, std430) writeonly buffer NoiseBuf { vec4 gNoise[]; };

#endif  // QUORIN_PT_BINDINGS_GLSL
