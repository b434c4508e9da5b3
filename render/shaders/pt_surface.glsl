// Surface lookups shared by the ray-generation and any-hit shaders: triangle corners, material
// choice, uv interpolation and transform, texture colour conversion and scalar channels.
// Needs pt_bindings.glsl.
#ifndef QUORIN_PT_SURFACE_GLSL
#define QUORIN_PT_SURFACE_GLSL

// Mesh-local vertex index of corner k of triangle prim (add vtxOffset for gPositions).
uint triangleCorner(MeshGpu mesh, uint prim, uint k) {
    return gIndices[(mesh.triOffset + prim) * 3u + k];
}

// gMaterials index of triangle prim of an instance; a slot beyond the list takes the last.
uint materialIndex(InstGpu inst, MeshGpu mesh, uint prim) {
    uint slot = (mesh.flags & kMeshHasSlots) != 0u ? gTriSlots[mesh.slotOffset + prim] : 0u;
    return gInstMaterials[inst.matOffset + min(slot, inst.matCount - 1u)];
}

bool meshHasUvSet(MeshGpu mesh, uint set) {
    return (mesh.flags & (kMeshHasUv0 << set)) != 0u;
}

// uv set of a texture record: min(its uv set bits, 3).
uint texUvSet(TexGpu info) {
    return min(floatBitsToUint(PT_TEX_UV_SET_BITS(info)), 3u);
}

// uv of one corner (mesh-local vertex index) in a set the mesh has.
vec2 cornerUv(MeshGpu mesh, uint set, uint localVertex) {
    return gUvs[mesh.uvOffset[set] + localVertex];
}

// u' = a u + b v + offset u, v' = c u + d v + offset v.
vec2 texTransformUv(TexGpu info, vec2 uv) {
    return vec2(dot(uv, info.r0.xy) + info.r0.z, dot(uv, info.r1.xy) + info.r1.z);
}

// The texture's remaining colour conversion; alpha is never converted.
vec3 texConvertColour(TexGpu info, vec3 rgb) {
    uint kind = floatBitsToUint(PT_TEX_MATRIX_KIND_BITS(info));
    if (kind == 1u) {  // linear Rec.709 -> ACEScg
        return vec3(dot(vec3(0.6130974, 0.3395231, 0.0473795), rgb),
                    dot(vec3(0.0701937, 0.9163539, 0.0134524), rgb),
                    dot(vec3(0.0206156, 0.1095698, 0.8698146), rgb));
    }
    if (kind == 2u) {  // ACEScg -> linear Rec.709
        return vec3(dot(vec3(1.7050515, -0.6217921, -0.0832594), rgb),
                    dot(vec3(-0.1302597, 1.1408048, -0.0105451), rgb),
                    dot(vec3(-0.0240034, -0.1289690, 1.1529723), rgb));
    }
    if (kind == 3u) {
        return vec3(dot(info.m0.xyz, rgb), dot(info.m1.xyz, rgb), dot(info.m2.xyz, rgb));
    }
    return rgb;
}

// The scalar a texture binding reads: alpha, red, or the mean of red, green and blue.
float texScalarChannel(vec4 texel, uint flags) {
    uint channel = flags & kBindingChannelMask;
    if (channel == kBindingChannelAlpha) return texel.a;
    if (channel == kBindingChannelRed) return texel.r;
    return (texel.r + texel.g + texel.b) * 0.33333334;
}

#endif  // QUORIN_PT_SURFACE_GLSL
