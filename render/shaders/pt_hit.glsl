// Hit-point reconstruction for the ray generator: position, geometric and shading normals,
// material choice and the material parameters after texture lookups (filtered by a ray cone).
// Needs pt_bindings.glsl, pt_surface.glsl, pt_frame.glsl and the constant kFeatures.
#ifndef QUORIN_PT_HIT_GLSL
#define QUORIN_PT_HIT_GLSL

// The GPU words of the material being shaded (kWord* indices), after textures.
float matParam[kMatGpuWords];

struct SurfaceHit {
    vec3 position;
    vec3 ng;       // geometric normal
    vec3 ngF;      // geometric normal on the incoming side
    bool backFace;
    vec3 nBase;    // base shading normal
    vec3 nCoat;    // coat shading normal
};

vec3 octDecodeNormal(uint word) {
    float x = max(float(int(word << 16u) >> 16) / 32767.0, -1.0);
    float y = max(float(int(word) >> 16) / 32767.0, -1.0);
    float z = 1.0 - abs(x) - abs(y);
    float t = max(-z, 0.0);
    x += x >= 0.0 ? -t : t;
    y += y >= 0.0 ? -t : t;
    return normalize(vec3(x, y, z));
}

vec3 objectToWorldPoint(InstGpu inst, vec3 p) {
    vec4 h = vec4(p, 1.0);
    return vec3(dot(inst.m0, h), dot(inst.m1, h), dot(inst.m2, h));
}

vec3 objectToWorldVector(InstGpu inst, vec3 v) {
    return vec3(dot(inst.m0.xyz, v), dot(inst.m1.xyz, v), dot(inst.m2.xyz, v));
}

vec3 normalToWorld(InstGpu inst, vec3 n) {
    return vec3(dot(inst.n0.xyz, n), dot(inst.n1.xyz, n), dot(inst.n2.xyz, n));
}

vec3 vertexPosition(uint v) {
    return vec3(gPositions[3u * v], gPositions[3u * v + 1u], gPositions[3u * v + 2u]);
}

// uv derivative along a world footprint vector q, from the triangle's world and uv edges.
vec2 uvDerivative(vec3 q, vec3 e1, vec3 e2, vec2 d1, vec2 d2) {
    float A = dot(e1, e1), B = dot(e1, e2), C = dot(e2, e2);
    float det = A * C - B * B;
    if (abs(det) < 1e-30) return vec2(0.0);
    float s1 = dot(q, e1), s2 = dot(q, e2);
    float b1 = (C * s1 - B * s2) / det;
    float b2 = (A * s2 - B * s1) / det;
    return d1 * b1 + d2 * b2;
}

vec2 texTransformDerivative(TexGpu info, vec2 d) {
    return vec2(dot(d, info.r0.xy), dot(d, info.r1.xy));
}

// A normal-map texel applied around the unperturbed normal n. A degenerate tangent frame skips
// the entry, so the normal stays as earlier entries left it (current).
vec3 applyNormalMap(vec3 n, vec3 current, vec3 texRgb, uint flags, float strength, InstGpu inst, MeshGpu mesh,
                    uvec3 local, vec3 w, vec3 e1, vec3 e2, TexGpu info) {
    vec3 T, B;
    if ((mesh.flags & kMeshHasTangents) != 0u) {
        vec4 t0 = gTangents[mesh.tanOffset + local.x];
        vec4 t1 = gTangents[mesh.tanOffset + local.y];
        vec4 t2 = gTangents[mesh.tanOffset + local.z];
        T = objectToWorldVector(inst, w.x * t0.xyz + w.y * t1.xyz + w.z * t2.xyz);
        B = cross(n, T);
        if (t0.w < 0.0) B = -B;
    } else {
        uint set = texUvSet(info);
        if (!meshHasUvSet(mesh, set)) return current;
        vec2 uv0 = texTransformDerivative(info, cornerUv(mesh, set, local.x));
        vec2 uv1 = texTransformDerivative(info, cornerUv(mesh, set, local.y));
        vec2 uv2 = texTransformDerivative(info, cornerUv(mesh, set, local.z));
        vec2 d1 = uv1 - uv0, d2 = uv2 - uv0;
        float det = d1.x * d2.y - d2.x * d1.y;
        if (abs(det) < 1e-20) return current;
        T = (e1 * d2.y - e2 * d1.y) / det;
        B = (e2 * d1.x - e1 * d2.x) / det;
    }
    T -= n * dot(n, T);
    float len = length(T);
    if (len < 1e-12) return current;
    T /= len;
    vec3 B2 = cross(n, T);
    if (dot(B2, B) < 0.0) B2 = -B2;

    vec3 tn = texRgb * 2.0 - 1.0;
    if ((flags & kBindingFlipGreen) != 0u) tn.y = -tn.y;
    tn.xy *= strength;
    vec3 mapped = T * tn.x + B2 * tn.y + n * max(tn.z, 0.001);
    float mappedLen = length(mapped);
    return mappedLen > 0.0 ? mapped / mappedLen : n;
}

// Rebuilds the surface that a path ray of direction dir hit, and fills matParam.
SurfaceHit reconstructHit(Payload hitPayload, vec3 dir, float coneWidth, uint lodMode) {
    InstGpu inst = gInstances[hitPayload.inst];
    MeshGpu mesh = gMeshes[inst.mesh];
    uint prim = hitPayload.prim;
    uvec3 local = uvec3(triangleCorner(mesh, prim, 0u), triangleCorner(mesh, prim, 1u),
                        triangleCorner(mesh, prim, 2u));
    vec3 p0 = vertexPosition(local.x + mesh.vtxOffset);
    vec3 p1 = vertexPosition(local.y + mesh.vtxOffset);
    vec3 p2 = vertexPosition(local.z + mesh.vtxOffset);
    vec3 w = vec3(1.0 - hitPayload.bary.x - hitPayload.bary.y, hitPayload.bary.x, hitPayload.bary.y);
    vec3 P0 = objectToWorldPoint(inst, p0);
    vec3 P1 = objectToWorldPoint(inst, p1);
    vec3 P2 = objectToWorldPoint(inst, p2);

    SurfaceHit hit;
    hit.position = w.x * P0 + w.y * P1 + w.z * P2;
    hit.ng = normalize(normalToWorld(inst, cross(p1 - p0, p2 - p0)));
    vec3 n = hit.ng;
    if ((mesh.flags & kMeshHasNormals) != 0u) {
        vec3 n0 = octDecodeNormal(gNormals[local.x + mesh.vtxOffset]);
        vec3 n1 = octDecodeNormal(gNormals[local.y + mesh.vtxOffset]);
        vec3 n2 = octDecodeNormal(gNormals[local.z + mesh.vtxOffset]);
        n = normalize(normalToWorld(inst, w.x * n0 + w.y * n1 + w.z * n2));
    }
    hit.backFace = dot(hit.ng, dir) > 0.0;
    hit.ngF = hit.backFace ? -hit.ng : hit.ng;
    hit.nBase = n;
    hit.nCoat = n;

    MatGpu mat = gMaterials[materialIndex(inst, mesh, prim)];
    for (uint q = 0u; q < kMatGpuWords / 4u; ++q) {
        matParam[4u * q] = mat.p[q].x;
        matParam[4u * q + 1u] = mat.p[q].y;
        matParam[4u * q + 2u] = mat.p[q].z;
        matParam[4u * q + 3u] = mat.p[q].w;
    }

    if ((kFeatures & kFeatureTextures) != 0u && mat.info.y > 0u) {
        // Ray-cone footprint on the surface, stretched along the view by 1 / cos (at most 50x).
        float c = dot(dir, hit.ngF);
        vec3 inPlane = dir - hit.ngF * c;
        float inPlaneLen = length(inPlane);
        vec3 axis = inPlaneLen > 1e-6 ? inPlane / inPlaneLen : makeFrame(hit.ngF).t;
        vec3 dPdx = axis * (coneWidth / max(abs(c), 0.02));
        vec3 dPdy = cross(hit.ngF, axis) * coneWidth;
        vec3 e1 = P1 - P0, e2 = P2 - P0;

        for (uint e = 0u; e < mat.info.y; ++e) {
            uvec4 entry = gMatTex[mat.info.x + e];
            uint param = entry.x;
            // Opacity is the any-hit shader's; words past the normals take no texture.
            if (param == kWordGeometryOpacity || param > kWordGeometryCoatNormal) continue;
            TexGpu info = gTexInfo[entry.y];
            uint set = texUvSet(info);
            vec2 uv = vec2(0.0), ddx = vec2(0.0), ddy = vec2(0.0);
            if (meshHasUvSet(mesh, set)) {
                vec2 uv0 = cornerUv(mesh, set, local.x);
                vec2 uv1 = cornerUv(mesh, set, local.y);
                vec2 uv2 = cornerUv(mesh, set, local.z);
                uv = w.x * uv0 + w.y * uv1 + w.z * uv2;
                ddx = uvDerivative(dPdx, e1, e2, uv1 - uv0, uv2 - uv0);
                ddy = uvDerivative(dPdy, e1, e2, uv1 - uv0, uv2 - uv0);
            }
            vec2 t = texTransformUv(info, uv);
            ddx = texTransformDerivative(info, ddx);
            ddy = texTransformDerivative(info, ddy);
            vec2 coord = vec2(t.x, 1.0 - t.y);
            ddx.y = -ddx.y;
            ddy.y = -ddy.y;
            vec4 texel;
            if (lodMode == kLodMip0) {
                texel = textureLod(gTextures[nonuniformEXT(entry.y)], coord, 0.0);
            } else if (lodMode == kLodBlur) {
                float g = 2.0 * max(length(ddx), length(ddy));
                texel = textureGrad(gTextures[nonuniformEXT(entry.y)], coord, vec2(g, 0.0), vec2(0.0, g));
            } else {
                texel = textureGrad(gTextures[nonuniformEXT(entry.y)], coord, ddx, ddy);
            }
            texel.rgb = texConvertColour(info, texel.rgb);

            if (param == kWordBaseColor || param == kWordSpecularColor || param == kWordTransmissionColor ||
                param == kWordCoatColor || param == kWordEmissionColor) {
                matParam[param] = texel.r;
                matParam[param + 1u] = texel.g;
                matParam[param + 2u] = texel.b;
            } else if (param == kWordBaseWeight || param == kWordBaseMetalness || param == kWordSpecularWeight ||
                       param == kWordSpecularRoughness || param == kWordSpecularIor ||
                       param == kWordTransmissionWeight || param == kWordCoatWeight || param == kWordCoatRoughness ||
                       param == kWordCoatIor || param == kWordEmissionLuminance || param == kWordCoatDarkening) {
                matParam[param] = texScalarChannel(texel, entry.z);
            } else if (param == kWordGeometryNormal) {
                hit.nBase = applyNormalMap(n, hit.nBase, texel.rgb, entry.z, matParam[kWordGeometryNormal], inst,
                                           mesh, local, w, e1, e2, info);
            } else if (param == kWordGeometryCoatNormal) {
                hit.nCoat = applyNormalMap(n, hit.nCoat, texel.rgb, entry.z, matParam[kWordGeometryCoatNormal], inst,
                                           mesh, local, w, e1, e2, info);
            }
        }
    }

    // Shading normals face the viewer; one that points away (within a small margin) gives way
    // to the geometric normal so that no shading frame sees the ray from below.
    if (hit.backFace) {
        hit.nBase = -hit.nBase;
        hit.nCoat = -hit.nCoat;
    }
    if (dot(hit.nBase, -dir) < 1e-4) hit.nBase = hit.ngF;
    if (dot(hit.nCoat, -dir) < 1e-4) hit.nCoat = hit.ngF;
    return hit;
}

#endif  // QUORIN_PT_HIT_GLSL
