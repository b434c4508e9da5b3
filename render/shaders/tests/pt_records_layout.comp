#version 460
#extension GL_GOOGLE_include_directive : require
// Reflected at build time: the offsets glslang gives the shared records, which the records
// test compares with the C++ layout. `end` lands at the record's std430 size.
#include "render/shaders/pt_records.h"
#include "render/shaders/rt_records.h"

layout(local_size_x = 1) in;
layout(std430, binding = 0) buffer MeshGpuBlock { MeshGpu r; uint end; } bMesh;
layout(std430, binding = 1) buffer InstGpuBlock { InstGpu r; uint end; } bInst;
layout(std430, binding = 2) buffer MatGpuBlock { MatGpu r; uint end; } bMat;
layout(std430, binding = 3) buffer LightGpuBlock { LightGpu r; uint end; } bLight;
layout(std430, binding = 4) buffer AliasGpuBlock { AliasGpu r; uint end; } bAlias;
layout(std430, binding = 5) buffer TexGpuBlock { TexGpu r; uint end; } bTex;
layout(std430, binding = 6) buffer PtPushBlock { PtPush r; uint end; } bPush;
layout(std430, binding = 7) buffer RtScenePushBlock { RtScenePush r; uint end; } bRtPush;
layout(push_constant, std430) uniform PushConstants { PtPush r; uint end; } pushBlock;

void main() {
    bMesh.end = bInst.end + bMat.end + bLight.end + bAlias.end + bTex.end + bPush.end + bRtPush.end +
                pushBlock.end;
}
