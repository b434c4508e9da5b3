// Stateless random numbers: every value is hashed from pixel, seed, sample and pair number.
#ifndef QUORIN_PT_RANDOM_GLSL
#define QUORIN_PT_RANDOM_GLSL

// PCG hash (Jarzynski and Olano).
uint pcgHash(uint x) {
    uint s = x * 0x2C9277B5u + 0xAC564B05u;
    uint w = ((s >> ((s >> 28u) + 4u)) ^ s) * 0x108EF2D9u;
    return (w >> 22u) ^ w;
}

uint hashCombine(uint a, uint b) {
    return a ^ (b + 0x9E3779B9u + (a << 6u) + (a >> 2u));
}

// The top 24 bits as a float in [0, 1).
float uintToUnit(uint v) {
    return float(v >> 8u) * (1.0 / 16777216.0);
}

#endif  // QUORIN_PT_RANDOM_GLSL
