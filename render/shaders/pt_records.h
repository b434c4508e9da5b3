// The path tracer's shader-facing records (std430) and constants, declared once for the host
// (C++) and the shaders (GLSL). Byte offsets are the contract between the two; the C++ side
// checks every offset at compile time.
#ifndef QUORIN_PT_RECORDS_H
#define QUORIN_PT_RECORDS_H

#include "common/gpu_shared.h"
#include "common/scene/material_words.h"

#ifdef __cplusplus
namespace quorin {
#endif

// Descriptor set 0: the 21 bindings.
QR_CONST(uint32_t, kBindTlas, 0u);
QR_CONST(uint32_t, kBindPositions, 1u);
QR_CONST(uint32_t, kBindIndices, 2u);
QR_CONST(uint32_t, kBindNormals, 3u);
QR_CONST(uint32_t, kBindTriSlots, 4u);
QR_CONST(uint32_t, kBindMeshes, 5u);
QR_CONST(uint32_t, kBindInstances, 6u);
QR_CONST(uint32_t, kBindInstMaterials, 7u);
QR_CONST(uint32_t, kBindMaterials, 8u);
QR_CONST(uint32_t, kBindLights, 9u);
QR_CONST(uint32_t, kBindAlias, 10u);
QR_CONST(uint32_t, kBindAccum, 11u);
QR_CONST(uint32_t, kBindTextures, 12u);
QR_CONST(uint32_t, kBindLut, 13u);
QR_CONST(uint32_t, kBindTexInfo, 14u);
QR_CONST(uint32_t, kBindMatTex, 15u);
QR_CONST(uint32_t, kBindUvs, 16u);
QR_CONST(uint32_t, kBindTangents, 17u);
QR_CONST(uint32_t, kBindEnvAlias, 18u);
QR_CONST(uint32_t, kBindAccumHalf, 19u);
QR_CONST(uint32_t, kBindNoise, 20u);
QR_CONST(uint32_t, kBindingCount, 21u);

// Shader feature bits (the specialization constant kFeatures, id 0).
QR_CONST(uint32_t, kFeatureTextures, 1u);
QR_CONST(uint32_t, kFeatureSpecular, 2u);
QR_CONST(uint32_t, kFeatureTransmission, 4u);
QR_CONST(uint32_t, kFeatureCoat, 8u);
QR_CONST(uint32_t, kFeatureAll, 15u);

// MeshGpu.flags
QR_CONST(uint32_t, kMeshHasNormals, 1u);
QR_CONST(uint32_t, kMeshHasSlots, 2u);
QR_CONST(uint32_t, kMeshHasUv0, 4u);  // uv set k: kMeshHasUv0 << k
QR_CONST(uint32_t, kMeshHasTangents, 64u);

// LightGpu.nrmFlags.w bits
QR_CONST(uint32_t, kLightGpuTwoSided, 1u);
QR_CONST(uint32_t, kLightGpuDisk, 2u);
QR_CONST(uint32_t, kLightGpuRightAngled, 4u);

// TLAS custom index: bit 23 marks a light quad; the low 23 bits are the instance or light.
QR_CONST(uint32_t, kLightQuadBit, 0x800000u);
QR_CONST(uint32_t, kCustomIndexMask, 0x7FFFFFu);

// Ray mask bits of TLAS records and the cull masks that select them.
QR_CONST(uint32_t, kMaskLightQuad, 0x02u);    // every light quad
QR_CONST(uint32_t, kMaskCamera, 0x04u);       // geometry seen by camera rays
QR_CONST(uint32_t, kMaskShadow, 0x08u);       // blocks shadow rays (every light quad too)
QR_CONST(uint32_t, kMaskIndirect, 0x10u);     // geometry seen by later rays
QR_CONST(uint32_t, kMaskLightCamera, 0x20u);  // light quads visible to the camera
QR_CONST(uint32_t, kCullCameraRay, 0x24u);
QR_CONST(uint32_t, kCullPathRay, 0x12u);
QR_CONST(uint32_t, kCullShadowRay, 0x08u);

// MatGpu: the first 36 block words go to the GPU (the rest mean nothing to the shaders).
QR_CONST(uint32_t, kMatGpuWords, 36u);
// MatGpu.info.z bits
QR_CONST(uint32_t, kMatInfoCutout, 1u);  // the any-hit opacity test applies

// PtPush.envRadiance.w bits (u32)
QR_CONST(uint32_t, kEnvVisibleToCamera, 1u);

// PtPush.lodMode: how texture lookups pick their level of detail.
QR_CONST(uint32_t, kLodCones, 0u);  // the ray cone's footprint
QR_CONST(uint32_t, kLodMip0, 1u);   // always the full-size level
QR_CONST(uint32_t, kLodBlur, 2u);   // one level blurrier than the cone (a control)

// PtPush.envMode: what the environment is and how light sampling picks its directions.
QR_CONST(uint32_t, kEnvModeConstant, 0u);        // constant radiance, cosine-weighted
QR_CONST(uint32_t, kEnvModeDomeImportance, 1u);  // dome texture, its alias table
QR_CONST(uint32_t, kEnvModeDomeUniform, 2u);     // dome texture, uniform sphere (test)
QR_CONST(uint32_t, kEnvModeDomeCosine, 3u);      // dome texture, cosine-weighted (test)

// PtPush.mode
QR_CONST(uint32_t, kModeRender, 0u);
QR_CONST(uint32_t, kModeBsdfTestFirst, 1u);
QR_CONST(uint32_t, kModeBsdfTestLast, 8u);
QR_CONST(uint32_t, kModeLutFirst, 16u);
QR_CONST(uint32_t, kModeLutLast, 19u);
QR_CONST(uint32_t, kModeNoise, 32u);

// gLut: four GGX energy tables of 50,176 floats in all, one after the other. A table is a stack
// of slices of kLutCells x kLutCells cells: a row runs along the cosine, a column along the
// roughness. Table 0 has one slice; tables 1 to 3 have kLutSlices, along F0 or the glass's
// reflectance at normal incidence.
QR_CONST(uint32_t, kLutCells, 32u);
QR_CONST(uint32_t, kLutSlices, 16u);
QR_CONST(uint32_t, kLutSliceFloats, kLutCells* kLutCells);
QR_CONST(float, kLutLastCell, float(kLutCells - 1u));    // a lookup's cell coordinates run 0 .. this
QR_CONST(float, kLutLastSlice, float(kLutSlices - 1u));  // and its slice coordinate 0 .. this
// Glass leaving the medium: cells up to this one cover the cosines up to the critical angle.
QR_CONST(uint32_t, kLutCriticalCell, 15u);
// The glass tables' slices cover |eta - 1| / (eta + 1) from kLutGlassSliceMin to kLutGlassSliceMax;
// kLutGlassSliceScale is 1 / (max - min).
QR_CONST(float, kLutGlassSliceMin, 0.01f);
QR_CONST(float, kLutGlassSliceMax, 0.5f);
QR_CONST(float, kLutGlassSliceScale, 2.0408163f);
QR_CONST(uint32_t, kLutTable0, 0u);
QR_CONST(uint32_t, kLutTable1, kLutTable0 + kLutSliceFloats);
QR_CONST(uint32_t, kLutTable2, kLutTable1 + kLutSlices * kLutSliceFloats);
QR_CONST(uint32_t, kLutTable3, kLutTable2 + kLutSlices * kLutSliceFloats);
QR_CONST(uint32_t, kLutFloats, kLutTable3 + kLutSlices * kLutSliceFloats);

// One record per scene mesh (binding 5 gMeshes).
struct MeshGpu {
    QR_UINT vtxOffset;
    QR_UINT triOffset;
    QR_UINT slotOffset;
    QR_UINT flags;
    QR_UINT4 uvOffset;
    QR_UINT tanOffset;
    QR_UINT pad0;
    QR_UINT pad1;
    QR_UINT pad2;
};

// One record per scene instance (binding 6 gInstances): object-to-world rows, normal-matrix rows.
struct InstGpu {
    QR_FLOAT4 m0;
    QR_FLOAT4 m1;
    QR_FLOAT4 m2;
    QR_FLOAT4 n0;
    QR_FLOAT4 n1;
    QR_FLOAT4 n2;
    QR_UINT mesh;
    QR_UINT matOffset;
    QR_UINT matCount;
    QR_UINT flags;
    QR_UINT userId;
    QR_UINT randomSeed;
    QR_UINT2 reserved;
};

// One record per material (binding 8 gMaterials): p[k] holds block words 4k..4k+3.
struct MatGpu {
    QR_FLOAT4 p[kMatGpuWords / 4u];
    QR_UINT4 info;  // first gMatTex entry, entry count, cutout, round_edges_radius bits
};

// One record per area light (binding 9 gLights).
struct LightGpu {
    QR_FLOAT4 p0Area;
    QR_FLOAT4 eu;
    QR_FLOAT4 ev;
    QR_FLOAT4 nrmFlags;
    QR_FLOAT4 radianceSel;
    QR_UINT4 extra;
};

// One alias-table slot (binding 10 gAlias, binding 18 gEnvAlias).
struct AliasGpu {
    QR_FLOAT prob;
    QR_UINT alias;
    QR_UINT pdf;  // f32 bits of weight / sum
    QR_UINT pad1;
};

// One record per texture slot (binding 14 gTexInfo): uv transform and colour conversion.
struct TexGpu {
    QR_FLOAT4 r0;  // a, b, offset u, uv set (u32 bits)
    QR_FLOAT4 r1;  // c, d, offset v, matrix kind (u32 bits)
    QR_FLOAT4 m0;
    QR_FLOAT4 m1;
    QR_FLOAT4 m2;
};

// The push constants of every dispatch.
struct PtPush {
    QR_FLOAT4 camPos;       // w: tanH
    QR_FLOAT4 camRight;     // w: tanV
    QR_FLOAT4 camUp;        // w: indirect clamp
    QR_FLOAT4 camFwd;       // w: environment selection probability
    QR_FLOAT4 envRadiance;  // w: visibleToCamera (u32 bits)
    QR_FLOAT4 envRot;       // cos r, sin r
    QR_UINT width;
    QR_UINT height;
    QR_UINT spp;
    QR_UINT sampleBase;
    QR_UINT maxDepth;
    QR_UINT rrDepth;
    QR_UINT seed;
    QR_UINT mode;
    QR_UINT lightEntries;
    QR_UINT rectLights;
    QR_UINT lodMode;
    QR_FLOAT pixelSpread;
    QR_UINT envMode;
    QR_UINT domeTex;
    QR_UINT domeW;
    QR_UINT domeH;
    QR_UINT regionX;
    QR_UINT regionY;
    QR_UINT regionW;
    QR_UINT regionH;
    QR_FLOAT noiseScale;
    QR_UINT halfOn;
    QR_UINT pad1;
    QR_UINT pad2;
};

// What the w components of the records carry, by name; a "bits" value is a u32 in a float's bits.
#define PT_LIGHT_AREA(light) (light).p0Area.w
#define PT_LIGHT_FLAG_BITS(light) (light).nrmFlags.w       // kLightGpu* bits
#define PT_LIGHT_SELECT_PROB(light) (light).radianceSel.w  // probability that light sampling picks it
#define PT_TEX_UV_SET_BITS(info) (info).r0.w
#define PT_TEX_MATRIX_KIND_BITS(info) (info).r1.w
#define PT_PUSH_TAN_H(push) (push).camPos.w
#define PT_PUSH_TAN_V(push) (push).camRight.w
#define PT_PUSH_INDIRECT_CLAMP(push) (push).camUp.w
#define PT_PUSH_ENV_SELECT_PROB(push) (push).camFwd.w     // probability that light sampling picks the environment
#define PT_PUSH_ENV_FLAG_BITS(push) (push).envRadiance.w  // kEnvVisibleToCamera

#ifdef __cplusplus
static_assert(kLutSliceFloats == 1024 && kLutTable1 == 1024 && kLutTable2 == 17408 && kLutTable3 == 33792 &&
              kLutFloats == 50176);
static_assert(kLutLastCell == 31.0f && kLutLastSlice == 15.0f);
static_assert(kLutGlassSliceScale * (kLutGlassSliceMax - kLutGlassSliceMin) > 0.9999999f &&
              kLutGlassSliceScale * (kLutGlassSliceMax - kLutGlassSliceMin) < 1.0000001f);

static_assert(sizeof(MeshGpu) == 48 && alignof(MeshGpu) == 16);
static_assert(offsetof(MeshGpu, slotOffset) == 8 && offsetof(MeshGpu, flags) == 12);
static_assert(offsetof(MeshGpu, uvOffset) == 16 && offsetof(MeshGpu, tanOffset) == 32);
static_assert(offsetof(MeshGpu, pad2) == 44);

static_assert(sizeof(InstGpu) == 128);
static_assert(offsetof(InstGpu, m1) == 16 && offsetof(InstGpu, m2) == 32);
static_assert(offsetof(InstGpu, n0) == 48 && offsetof(InstGpu, n2) == 80);
static_assert(offsetof(InstGpu, mesh) == 96 && offsetof(InstGpu, matOffset) == 100);
static_assert(offsetof(InstGpu, matCount) == 104 && offsetof(InstGpu, flags) == 108);
static_assert(offsetof(InstGpu, userId) == 112 && offsetof(InstGpu, randomSeed) == 116);
static_assert(offsetof(InstGpu, reserved) == 120);

static_assert(sizeof(MatGpu) == 160 && offsetof(MatGpu, info) == 144);

static_assert(sizeof(LightGpu) == 96);
static_assert(offsetof(LightGpu, eu) == 16 && offsetof(LightGpu, ev) == 32);
static_assert(offsetof(LightGpu, nrmFlags) == 48 && offsetof(LightGpu, radianceSel) == 64);
static_assert(offsetof(LightGpu, extra) == 80);

static_assert(sizeof(AliasGpu) == 16 && offsetof(AliasGpu, alias) == 4);
static_assert(offsetof(AliasGpu, pdf) == 8 && offsetof(AliasGpu, pad1) == 12);

static_assert(sizeof(TexGpu) == 80 && offsetof(TexGpu, r1) == 16 && offsetof(TexGpu, m2) == 64);

static_assert(sizeof(PtPush) == 192);
static_assert(offsetof(PtPush, camRight) == 16 && offsetof(PtPush, camUp) == 32);
static_assert(offsetof(PtPush, camFwd) == 48 && offsetof(PtPush, envRadiance) == 64);
static_assert(offsetof(PtPush, envRot) == 80 && offsetof(PtPush, width) == 96);
static_assert(offsetof(PtPush, height) == 100 && offsetof(PtPush, spp) == 104);
static_assert(offsetof(PtPush, sampleBase) == 108 && offsetof(PtPush, maxDepth) == 112);
static_assert(offsetof(PtPush, rrDepth) == 116 && offsetof(PtPush, seed) == 120);
static_assert(offsetof(PtPush, mode) == 124 && offsetof(PtPush, lightEntries) == 128);
static_assert(offsetof(PtPush, rectLights) == 132 && offsetof(PtPush, lodMode) == 136);
static_assert(offsetof(PtPush, pixelSpread) == 140 && offsetof(PtPush, envMode) == 144);
static_assert(offsetof(PtPush, domeTex) == 148 && offsetof(PtPush, domeW) == 152);
static_assert(offsetof(PtPush, domeH) == 156 && offsetof(PtPush, regionX) == 160);
static_assert(offsetof(PtPush, regionY) == 164 && offsetof(PtPush, regionW) == 168);
static_assert(offsetof(PtPush, regionH) == 172 && offsetof(PtPush, noiseScale) == 176);
static_assert(offsetof(PtPush, halfOn) == 180 && offsetof(PtPush, pad1) == 184);
static_assert(offsetof(PtPush, pad2) == 188);

}  // namespace quorin
#endif

#endif  // QUORIN_PT_RECORDS_H
