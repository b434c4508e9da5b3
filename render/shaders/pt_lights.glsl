// Direct lighting: one light entry (an area light or the environment) chosen from the alias
// table, a point or direction sampled on it; plus the densities that let BSDF-sampled hits of
// the same lights be weighted against it (power heuristic).
// Needs pt_bindings.glsl, pt_random.glsl, pt_surface.glsl and pt_frame.glsl.
#ifndef QUORIN_PT_LIGHTS_GLSL
#define QUORIN_PT_LIGHTS_GLSL

const float kTwoPiSquared = 19.739210;

struct LightSample {
    vec3 wi;
    float pdf;  // selection probability times the strategy's solid-angle density
    vec3 radiance;
    float shadowLength;
    bool valid;
};

// ---- environment ----

vec2 envUv(vec3 d) {
    float c = pc.envRot.x, s = pc.envRot.y;
    float u = fract(0.5 + atan(c * d.x + s * d.y, -s * d.x + c * d.y) / kTwoPi);
    float v = acos(clamp(d.z, -1.0, 1.0)) / kPi;
    return vec2(u, v);
}

vec3 envRadianceAt(vec3 d) {
    if (pc.envMode == kEnvModeConstant) return pc.envRadiance.xyz;
    // The dome's first row is the zenith, so v is not flipped.
    vec3 rgb = textureLod(gTextures[nonuniformEXT(pc.domeTex)], envUv(d), 0.0).rgb;
    return texConvertColour(gTexInfo[pc.domeTex], rgb) * pc.envRadiance.xyz;
}

// Solid-angle density of the environment strategy, before the selection probability.
float envPdf(vec3 d, vec3 n) {
    if (pc.envMode == kEnvModeDomeImportance) {
        float z = clamp(d.z, -1.0, 1.0);
        float sinTheta = sqrt(max(0.0, 1.0 - z * z));
        if (sinTheta < 1e-6) return 0.0;
        vec2 uv = envUv(d);
        uint col = min(uint(floor(uv.x * float(pc.domeW))), pc.domeW - 1u);
        uint row = min(uint(floor(uv.y * float(pc.domeH))), pc.domeH - 1u);
        float p = uintBitsToFloat(gEnvAlias[row * pc.domeW + col].pdf);
        return p * float(pc.domeW) * float(pc.domeH) / (kTwoPiSquared * sinTheta);
    }
    if (pc.envMode == kEnvModeDomeUniform) return 1.0 / (4.0 * kPi);
    return max(0.0, dot(n, d)) * kInvPi;
}

// ---- spherical rectangle (Urena, Fajardo and King 2013) ----

struct SphericalRect {
    vec3 ex, ey, ez;
    float x0, x1, y0, y1, z0;
    float b0, b1;   // z of the first and third edge-plane normals
    float g0, g1, g2, g3;
    float solidAngle;
};

float edgeAngle(vec3 kj, vec3 kNext) {
    if (dot(-kj, kNext) < 0.0) return kPi - 2.0 * asin(min(length(kNext - kj) * 0.5, 1.0));
    return 2.0 * asin(min(length(kNext + kj) * 0.5, 1.0));
}

SphericalRect sphericalRect(LightGpu light, vec3 P) {
    SphericalRect r;
    float lu = length(light.eu.xyz), lv = length(light.ev.xyz);
    r.ex = light.eu.xyz / lu;
    r.ey = light.ev.xyz / lv;
    r.ez = cross(r.ex, r.ey);
    vec3 q = light.p0Area.xyz - P;
    r.z0 = dot(q, r.ez);
    if (r.z0 > 0.0) {
        r.z0 = -r.z0;
        r.ez = -r.ez;
    }
    r.x0 = dot(q, r.ex);
    r.y0 = dot(q, r.ey);
    r.x1 = r.x0 + lu;
    r.y1 = r.y0 + lv;
    vec3 c00 = vec3(r.x0, r.y0, r.z0), c01 = vec3(r.x0, r.y1, r.z0);
    vec3 c10 = vec3(r.x1, r.y0, r.z0), c11 = vec3(r.x1, r.y1, r.z0);
    vec3 k0 = normalize(cross(c00, c10));
    vec3 k1 = normalize(cross(c10, c11));
    vec3 k2 = normalize(cross(c11, c01));
    vec3 k3 = normalize(cross(c01, c00));
    r.b0 = k0.z;
    r.b1 = k2.z;
    r.g0 = edgeAngle(k0, k1);
    r.g1 = edgeAngle(k1, k2);
    r.g2 = edgeAngle(k2, k3);
    r.g3 = edgeAngle(k3, k0);
    r.solidAngle = r.g0 + r.g1 + r.g2 + r.g3 - kTwoPi;
    return r;
}

// Tiny or nearly hemispherical rectangles lose precision: area sampling takes over there.
bool sphericalRectUsable(float solidAngle) {
    return solidAngle >= 0.001 && solidAngle <= 6.22;
}

vec3 sampleSphericalRect(SphericalRect r, vec3 P, float u0, float u1) {
    float au = u0 * (r.g0 + r.g1 - kTwoPi) + (u0 - 1.0) * (r.g2 + r.g3);
    float fu = (cos(au) * r.b0 - r.b1) / sin(au);
    float cu = clamp((fu >= 0.0 ? 1.0 : -1.0) / sqrt(fu * fu + r.b0 * r.b0), -0.99999994, 0.99999994);
    float xu = clamp(-(cu * r.z0) / sqrt(max(0.0, 1.0 - cu * cu)), r.x0, r.x1);
    float dd = sqrt(xu * xu + r.z0 * r.z0);
    float hy0 = r.y0 / sqrt(dd * dd + r.y0 * r.y0);
    float hy1 = r.y1 / sqrt(dd * dd + r.y1 * r.y1);
    float hv = hy0 + u1 * (hy1 - hy0);
    float yv = hv * hv < 0.99999899 ? hv * dd / sqrt(1.0 - hv * hv) : r.y1;
    return P + r.ex * xu + r.ey * yv + r.ez * r.z0;
}

// Solid-angle density of light sampling for a light point at distance t seen from P.
float areaLightDensity(LightGpu light, vec3 P, float t, float cosL) {
    uint flags = floatBitsToUint(PT_LIGHT_FLAG_BITS(light));
    if ((flags & kLightGpuRightAngled) != 0u) {
        float S = sphericalRect(light, P).solidAngle;
        if (sphericalRectUsable(S)) return 1.0 / S;
    }
    return t * t / (PT_LIGHT_AREA(light) * max(abs(cosL), 1e-8));
}

// ---- light sampling ----

// One light sample from the point P. (u0, u1) and bits are the light-position pair (floats and
// raw 32-bit values), uSel the light choice, jitterState the dome jitter's hash state.
LightSample sampleLight(vec3 P, Frame shading, vec2 u, uvec2 bits, float uSel, uint jitterState) {
    LightSample ls;
    ls.wi = vec3(0.0, 0.0, 1.0);
    ls.pdf = 0.0;
    ls.radiance = vec3(0.0);
    ls.shadowLength = 0.0;
    ls.valid = false;

    float f = uSel * float(pc.lightEntries);
    uint i = min(uint(floor(f)), pc.lightEntries - 1u);
    AliasGpu slot = gAlias[i];
    uint entry = f - float(i) < slot.prob ? i : slot.alias;

    if (entry < pc.rectLights) {
        LightGpu light = gLights[entry];
        uint flags = floatBitsToUint(PT_LIGHT_FLAG_BITS(light));
        float sel = PT_LIGHT_SELECT_PROB(light);
        vec3 point;
        float solidAngle = 0.0;
        bool spherical = false;
        if ((flags & kLightGpuDisk) != 0u) {
            // Concentric mapping (Shirley and Chiu).
            float a = 2.0 * u.x - 1.0, b = 2.0 * u.y - 1.0;
            vec2 xy = vec2(0.0);
            if (a != 0.0 || b != 0.0) {
                float radius, angle;
                if (abs(a) > abs(b)) {
                    radius = a;
                    angle = (kPi / 4.0) * b / a;
                } else {
                    radius = b;
                    angle = kPi / 2.0 - (kPi / 4.0) * a / b;
                }
                xy = radius * vec2(cos(angle), sin(angle));
            }
            point = light.p0Area.xyz + light.eu.xyz * (0.5 + 0.5 * xy.x) + light.ev.xyz * (0.5 + 0.5 * xy.y);
        } else {
            if ((flags & kLightGpuRightAngled) != 0u) {
                SphericalRect rect = sphericalRect(light, P);
                solidAngle = rect.solidAngle;
                spherical = sphericalRectUsable(solidAngle);
                if (spherical) point = sampleSphericalRect(rect, P, u.x, u.y);
            }
            if (!spherical) point = light.p0Area.xyz + light.eu.xyz * u.x + light.ev.xyz * u.y;
        }
        vec3 L = point - P;
        float dist = length(L);
        ls.wi = dist > 0.0 ? L / dist : vec3(0.0, 0.0, 1.0);
        float cosL = dot(-ls.wi, light.nrmFlags.xyz);
        if ((flags & kLightGpuTwoSided) != 0u) cosL = abs(cosL);
        float density = spherical ? 1.0 / solidAngle
                                  : dist * dist / (PT_LIGHT_AREA(light) * max(cosL, 1e-8));
        ls.pdf = sel * density;
        ls.radiance = light.radianceSel.xyz;
        ls.valid = cosL > 0.0 && dist > 0.0;
        ls.shadowLength = 0.9999 * dist;
        return ls;
    }

    float sel = PT_PUSH_ENV_SELECT_PROB(pc);
    ls.shadowLength = 1e30;
    if (pc.envMode == kEnvModeDomeImportance) {
        uint cells = pc.domeW * pc.domeH;
        // The full 32-bit sample picks the cell, so tables beyond 2^24 cells stay reachable.
        uint hi, lo;
        umulExtended(bits.x, cells, hi, lo);
        uint cell = min(hi, cells - 1u);
        AliasGpu cellSlot = gEnvAlias[cell];
        uint chosen = u.y < cellSlot.prob ? cell : cellSlot.alias;
        uint j1 = pcgHash(jitterState);
        uint j2 = pcgHash(j1);
        float cu = (float(chosen % pc.domeW) + uintToUnit(j1)) / float(pc.domeW);
        float cv = (float(chosen / pc.domeW) + uintToUnit(j2)) / float(pc.domeH);
        float theta = cv * kPi, phi = (cu - 0.5) * kTwoPi;
        float sinTheta = sin(theta);
        vec3 d = vec3(sinTheta * sin(phi), sinTheta * cos(phi), cos(theta));
        float c = pc.envRot.x, s = pc.envRot.y;
        ls.wi = vec3(c * d.x - s * d.y, s * d.x + c * d.y, d.z);
        float p = uintBitsToFloat(gEnvAlias[chosen].pdf);
        ls.pdf = sinTheta <= 1e-6 ? 0.0
                                  : sel * p * float(pc.domeW) * float(pc.domeH) / (kTwoPiSquared * sinTheta);
        ls.valid = ls.pdf > 0.0;
    } else if (pc.envMode == kEnvModeDomeUniform) {
        float z = 1.0 - float(bits.x >> 8u) * (1.0 / 8388608.0);
        float phi = kTwoPi * u.y;
        float r = sqrt(max(0.0, 1.0 - z * z));
        ls.wi = vec3(r * cos(phi), r * sin(phi), z);
        ls.pdf = sel / (4.0 * kPi);
        ls.valid = true;
    } else {
        float r = sqrt(u.x), phi = kTwoPi * u.y;
        float cz = sqrt(max(0.0, 1.0 - u.x));
        ls.wi = fromLocal(shading, vec3(r * cos(phi), r * sin(phi), cz));
        ls.pdf = sel * cz * kInvPi;
        ls.valid = cz > 0.0;
    }
    ls.radiance = envRadianceAt(ls.wi);
    return ls;
}

// The power heuristic (exponent 2) for strategy a against b.
float powerHeuristic(float a, float b) {
    float a2 = a * a, sum = a2 + b * b;
    return sum > 0.0 ? a2 / sum : 0.0;
}

#endif  // QUORIN_PT_LIGHTS_GLSL
