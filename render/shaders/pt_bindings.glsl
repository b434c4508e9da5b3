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

// Each binding takes its number from the constant named after it (kBind<Name>), so a block
// cannot sit at another block's binding without being renamed.
#define PT_BINDING(Name) layout(set = 0, binding = kBind##Name)
#define PT_BUFFER(Name, access, Type, array) \
    layout(set = 0, binding = kBind##Name, std430) access buffer Name##Buf { Type array[]; }

PT_BINDING(Tlas) uniform accelerationStructureEXT gTlas;
PT_BUFFER(Positions, readonly, float, gPositions);
PT_BUFFER(Indices, readonly, uint, gIndices);
PT_BUFFER(Normals, readonly, uint, gNormals);
PT_BUFFER(TriSlots, readonly, uint, gTriSlots);
PT_BUFFER(Meshes, readonly, MeshGpu, gMeshes);
PT_BUFFER(Instances, readonly, InstGpu, gInstances);
PT_BUFFER(InstMaterials, readonly, uint, gInstMaterials);
PT_BUFFER(Materials, readonly, MatGpu, gMaterials);
PT_BUFFER(Lights, readonly, LightGpu, gLights);
PT_BUFFER(Alias, readonly, AliasGpu, gAlias);
PT_BUFFER(Accum, , vec4, gAccum);
PT_BINDING(Textures) uniform sampler2D gTextures[];
PT_BUFFER(Lut, readonly, float, gLut);
PT_BUFFER(TexInfo, readonly, TexGpu, gTexInfo);
PT_BUFFER(MatTex, readonly, uvec4, gMatTex);
PT_BUFFER(Uvs, readonly, vec2, gUvs);
PT_BUFFER(Tangents, readonly, vec4, gTangents);
PT_BUFFER(EnvAlias, readonly, AliasGpu, gEnvAlias);
PT_BUFFER(AccumHalf, , vec4, gAccumHalf);
PT_BUFFER(Noise, writeonly, vec4, gNoise);

#endif  // QUORIN_PT_BINDINGS_GLSL
