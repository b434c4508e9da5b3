// The path tracer's per-sample numbers: a shuffled, Owen-scrambled Sobol sequence (Burley 2020,
// hash-based Owen scrambling). Stateless: each pair is hashed from the pixel seed, the sample
// index and the pair number, so any sample of any pass can be reproduced on its own.
// Needs pt_random.glsl.
#ifndef QUORIN_PT_SAMPLER_GLSL
#define QUORIN_PT_SAMPLER_GLSL

uint owenScrambleHash(uint v, uint h) {
    v ^= v * 0x3D20ADEAu;
    v += h;
    v *= (h >> 16u) | 1u;
    v ^= v * 0x05526C56u;
    v ^= v * 0x53A22864u;
    return v;
}

uint nestedUniformScramble(uint v, uint h) {
    return bitfieldReverse(owenScrambleHash(bitfieldReverse(v), h));
}

// Sobol dimension 1 of index j (dimension 0 is bitfieldReverse(j)).
uint sobolDimension1(uint j) {
    uint v = 0x80000000u;
    uint r = 0u;
    for (; j != 0u; j >>= 1u) {
        if ((j & 1u) != 0u) r ^= v;
        v ^= v >> 1u;
    }
    return r;
}

// Both numbers of pair k for sample index si, as raw 32-bit values.
uvec2 sobolPairBits(uint pixelSeed, uint si, uint k) {
    uint kSeed = pcgHash(hashCombine(pixelSeed, k));
    uint j = nestedUniformScramble(si, kSeed);
    uint d0 = nestedUniformScramble(bitfieldReverse(j), pcgHash(hashCombine(kSeed, 0u)));
    uint d1 = nestedUniformScramble(sobolDimension1(j), pcgHash(hashCombine(kSeed, 1u)));
    return uvec2(d0, d1);
}

vec2 sobolPairOf(uint pixelSeed, uint si, uint k) {
    uvec2 bits = sobolPairBits(pixelSeed, si, k);
    return vec2(uintToUnit(bits.x), uintToUnit(bits.y));
}

#endif  // QUORIN_PT_SAMPLER_GLSL
