// The ray generator's jobs besides rendering, chosen by pc.mode:
//  32      noise statistics: one launch element per 16 x 16 block of the render region compares
//          the full and the odd-sample accumulations and writes the block's record to gNoise;
//  1..8    BSDF test: one cell per (cos theta_o, roughness), the BSDF of a fixed test material
//          estimated by its own sampling and by uniform sampling;
//  16..19  GGX energy tables: one texel per launch element (lutCellSample).
// Modes 1..8 and 16..19 fold their samples into gAccum as a running mean.
// Needs pt_bindings, pt_random, pt_sampler, pt_frame, pt_hit (matParam, SurfaceHit) and pt_bsdf.
#ifndef QUORIN_PT_TEST_MODES_GLSL
#define QUORIN_PT_TEST_MODES_GLSL

// ---- noise statistics ----

void noiseStatistics() {
    uvec2 block = gl_LaunchIDEXT.xy;
    uint x0 = pc.regionX + 16u * block.x;
    uint y0 = pc.regionY + 16u * block.y;
    uint x1 = min(x0 + 16u, pc.regionX + pc.regionW);
    uint y1 = min(y0 + 16u, pc.regionY + pc.regionH);
    float scale = pc.noiseScale;

    float errorSum = 0.0;
    float errorMax = 0.0;
    uint withEstimate = 0u;
    float brightPixels = 0.0;
    float logSum = 0.0;
    for (uint y = y0; y < y1; ++y) {
        for (uint x = x0; x < x1; ++x) {
            uint i = y * pc.width + x;
            vec4 A = gAccum[i];
            vec4 H = gAccumHalf[i];
            float nA = A.w;
            float nH = H.w;
            float nB = nA - nH;  // the even-index samples
            if (nH >= 1.0 && nB >= 1.0) {
                vec3 mA = max(A.xyz, vec3(0.0)) * scale;
                vec3 mB = max((A.xyz * nA - H.xyz * nH) / nB, vec3(0.0)) * scale;
                vec3 d = abs(mA - mB) * sqrt(nB / nH);
                float e = (d.x + d.y + d.z) /
                          (3.0 * sqrt(max((mA.x + mA.y + mA.z) * 0.33333334, 1e-20)));
                errorSum += e;
                errorMax = max(errorMax, e);
                ++withEstimate;
            }
            float Y = dot(max(A.xyz, vec3(0.0)), vec3(0.2126, 0.7152, 0.0722)) * scale;
            if (Y > 1e-6) {
                logSum += log(Y);
                brightPixels += 1.0;
            }
        }
    }
    uint blocksAcross = (pc.regionW + 15u) / 16u;
    gNoise[block.y * blocksAcross + block.x] =
        vec4(withEstimate > 0u ? errorSum / float(withEstimate) : -1.0, brightPixels, errorMax, logSum);
}

// ---- shared by the BSDF test and the tables ----

// Folds this dispatch's float4 sum of n samples into the running mean of gAccum[i].
void accumulateMean(uint i, vec4 sum, uint n) {
    if (pc.sampleBase == 0u) {
        gAccum[i] = sum / float(n);
    } else {
        vec4 old = gAccum[i];
        gAccum[i] = old + (sum - old * float(n)) / float(pc.sampleBase + n);
    }
}

uint testSampleCount() {
    return clamp(pc.spp, 1u, 65536u);
}

// ---- BSDF test ----

void setMatColour(uint first, vec3 c) {
    matParam[first] = c.r;
    matParam[first + 1u] = c.g;
    matParam[first + 2u] = c.b;
}

// The test material of a mode (all colours white) with roughness r, into matParam.
void setBsdfTestMaterial(uint mode, float r) {
    for (uint k = 0u; k < kMatGpuWords; ++k) matParam[k] = 0.0;
    matParam[kWordBaseWeight] = 1.0;
    setMatColour(kWordBaseColor, vec3(1.0));
    matParam[kWordBaseMetalness] = mode == 2u ? 1.0 : (mode == 3u ? 0.5 : 0.0);
    matParam[kWordSpecularWeight] = mode == 1u ? 0.0 : 1.0;
    setMatColour(kWordSpecularColor, vec3(1.0));
    matParam[kWordSpecularRoughness] = r;
    matParam[kWordSpecularIor] = 1.5;
    matParam[kWordTransmissionWeight] = mode >= 6u ? 1.0 : 0.0;
    setMatColour(kWordTransmissionColor, vec3(1.0));
    matParam[kWordCoatWeight] = mode == 5u ? 1.0 : 0.0;
    setMatColour(kWordCoatColor, vec3(1.0));
    matParam[kWordCoatRoughness] = r;
    matParam[kWordCoatIor] = 1.6;
    setMatColour(kWordEmissionColor, vec3(1.0));  // with luminance 0
    matParam[kWordGeometryOpacity] = 1.0;
    matParam[kWordGeometryThinWalled] = mode == 8u ? 1.0 : 0.0;
    matParam[kWordCoatDarkening] = 1.0;
}

void bsdfTestCell(uint mode) {
    uvec2 cell = gl_LaunchIDEXT.xy;
    if (cell.x >= pc.width || cell.y >= pc.height) return;
    uint i = cell.y * pc.width + cell.x;
    uint pixelSeed = pcgHash(hashCombine(pcgHash(i), pc.seed));

    float mu = (float(cell.x) + 0.5) / float(pc.width);
    float r = pc.height > 1u ? float(cell.y) / float(pc.height - 1u) : 0.5;
    vec3 wo = vec3(sqrt(max(0.0, 1.0 - mu * mu)), 0.0, mu);
    setBsdfTestMaterial(mode, r);

    // Every normal is +Z: a direction is on the incoming side when its z is positive. Mode 7
    // sees the surface from inside a solid glass.
    SurfaceHit hit;
    hit.position = vec3(0.0);
    hit.ngF = vec3(0.0, 0.0, 1.0);
    hit.backFace = mode == 7u;
    hit.ng = hit.backFace ? -hit.ngF : hit.ngF;
    hit.nBase = hit.ngF;
    hit.nCoat = hit.ngF;
    BsdfContext c = prepareBsdf(hit, wo);

    bool sphere = mode >= 6u;
    float k = sphere ? 2.0 * kTwoPi : kTwoPi;  // 1 / the uniform density
    uint n = testSampleCount();
    // Samples are summed in blocks: one single-precision sum of up to 65,536 similar values
    // drifts by a few parts in 10^4, close to the test's tolerance.
    vec4 sum = vec4(0.0);
    vec4 block = vec4(0.0);
    for (uint s = 0u; s < n; ++s) {
        if ((s & 255u) == 0u) {
            sum += block;
            block = vec4(0.0);
        }
        uint si = pc.sampleBase + s;
        vec2 u = sobolPairOf(pixelSeed, si, 0u);
        float uLobe = sobolPairOf(pixelSeed, si, 2u).x;
        BsdfSample bs = sampleBsdf(c, u.x, u.y, uLobe);
        if (bs.ok) {
            block.x += bs.weight.x;
            block.w += 1.0;
        }
        vec2 v = sobolPairOf(pixelSeed, si, 1u);
        float z = sphere ? 1.0 - 2.0 * v.x : v.x;
        float sinT = sqrt(max(0.0, 1.0 - z * z));
        float phi = kTwoPi * v.y;
        vec3 wi = vec3(sinT * cos(phi), sinT * sin(phi), z);
        float pdf;
        vec3 f = evalBsdf(c, wi, pdf);
        block.y += f.x * k;
        block.z += pdf * k;
    }
    accumulateMean(i, sum + block, n);
}

// ---- GGX energy tables ----

// One sample of texel (column c, launch row y) of table t: slice y / kLutCells, roughness row
// y % kLutCells. The axes invert the lookups lutEss, lutSpec and lutGlass.
float lutCellSample(uint t, uint c, uint y, vec2 u) {
    const float lastCellSquared = kLutLastCell * kLutLastCell;
    uint slice = y / kLutCells;
    uint row = y % kLutCells;
    float alpha = max(float(row * row) / lastCellSquared, 0.001);
    float xs = mix(kLutGlassSliceMin, kLutGlassSliceMax, float(slice) / kLutLastSlice);
    float etaS = (1.0 + xs) / (1.0 - xs);
    float mu;
    if (t == 3u) {
        const float critical = float(kLutCriticalCell);
        float cc = sqrt(max(0.0, 1.0 - 1.0 / (etaS * etaS)));
        mu = c <= kLutCriticalCell ? cc * float(c) / critical
                                   : cc + (1.0 - cc) * float(c - kLutCriticalCell) / (kLutLastCell - critical);
    } else {
        mu = float(c * c) / lastCellSquared;
    }
    mu = max(mu, 0.001);

    vec3 wo = vec3(sqrt(max(0.0, 1.0 - mu * mu)), 0.0, mu);
    vec3 mn = sampleVisibleNormal(wo, alpha, u.x, u.y);
    float lambdaO = ggxLambda(mu, alpha);
    float G1 = 1.0 / (1.0 + lambdaO);
    vec3 wr = reflect(-wo, mn);
    float G2r = wr.z > 0.0 ? 1.0 / (1.0 + lambdaO + ggxLambda(wr.z, alpha)) : 0.0;
    float cosH = clamp(dot(wo, mn), 0.0, 1.0);

    if (t == 0u) return G2r / G1;
    if (t == 1u) {
        float x = float(slice) / kLutLastSlice;
        float F0 = x * x;
        float F = x >= 0.9999 ? 1.0 : fresnelDielectric(cosH, (1.0 + x) / (1.0 - x));
        float ess = max(lutEss(mu, sqrt(alpha)), 0.001);
        return F * (1.0 + F0 * (1.0 - ess) / ess) * G2r / G1;
    }
    float eta = t == 2u ? etaS : 1.0 / etaS;
    float F = fresnelDielectric(cosH, eta);
    float value = F * G2r / G1;
    if (F < 1.0) {
        vec3 wt = refract(-wo, mn, 1.0 / eta);
        if (wt.z < 0.0) value += (1.0 - F) / (G1 * (1.0 + lambdaO + ggxLambda(wt.z, alpha)));
    }
    return value;
}

void lutTexel(uint t) {
    uvec2 e = gl_LaunchIDEXT.xy;
    if (e.x >= pc.width || e.y >= pc.height) return;
    uint i = e.y * pc.width + e.x;
    uint pixelSeed = pcgHash(hashCombine(pcgHash(i), pc.seed));
    uint n = testSampleCount();
    float sum = 0.0;
    for (uint s = 0u; s < n; ++s) sum += lutCellSample(t, e.x, e.y, sobolPairOf(pixelSeed, pc.sampleBase + s, 0u));
    accumulateMean(i, vec4(sum, 0.0, 0.0, float(n)), n);
}

// Runs the job of a mode other than rendering; other modes do nothing.
void runTestMode(uint mode) {
    if (mode == kModeNoise) noiseStatistics();
    else if (mode >= kModeBsdfTestFirst && mode <= kModeBsdfTestLast) bsdfTestCell(mode);
    else if (mode >= kModeLutFirst && mode <= kModeLutLast) lutTexel(mode - kModeLutFirst);
}

#endif  // QUORIN_PT_TEST_MODES_GLSL
