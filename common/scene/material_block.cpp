#include "common/scene/material_block.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace quorin {

static_assert(std::endian::native == std::endian::little, "the block is stored little-endian");

const float* materialWord(const Material& m, uint32_t word) {
    switch (word) {
    case 0: return &m.base_weight;
    case 1: case 2: case 3: return &m.base_color[word - 1];
    case 4: return &m.base_metalness;
    case 5: return &m.base_diffuse_roughness;
    case 6: return &m.specular_weight;
    case 7: case 8: case 9: return &m.specular_color[word - 7];
    case 10: return &m.specular_roughness;
    case 11: return &m.specular_ior;
    case 12: return &m.reserved12;
    case 13: return &m.reserved13;
    case 14: return &m.transmission_weight;
    case 15: case 16: case 17: return &m.transmission_color[word - 15];
    case 18: return &m.transmission_depth;
    case 19: return &m.coat_weight;
    case 20: case 21: case 22: return &m.coat_color[word - 20];
    case 23: return &m.coat_roughness;
    case 24: return &m.coat_ior;
    case 25: return &m.emission_luminance;
    case 26: case 27: case 28: return &m.emission_color[word - 26];
    case 29: return &m.geometry_opacity;
    case 30: return &m.geometry_thin_walled;
    case 32: return &m.coat_darkening;
    case 33: return &m.geometry_normal_strength;
    case 34: return &m.geometry_coat_normal_strength;
    case 35: return &m.reserved35;
    case 36: return &m.reserved36;
    case 37: return &m.reserved37;
    case 38: return &m.reserved38;
    case 39: return &m.reserved39;
    case 40: return &m.reserved40;
    case 41: return &m.reserved41;
    case 42: return &m.reserved42;
    case 43: return &m.reserved43;
    case 44: return &m.reserved44;
    case 45: return &m.reserved45;
    case 46: return &m.reserved46;
    case 47: return &m.reserved47;
    case 48: return &m.reserved48;
    case 49: return &m.reserved49;
    case 50: return &m.reserved50;
    case 51: return &m.reserved51;
    case 52: return &m.reserved52;
    case 53: return &m.reserved53;
    case 54: return &m.reserved54;
    case 55: return &m.reserved55;
    case 56: return &m.reserved56;
    case 57: return &m.reserved57;
    case 58: return &m.reserved58;
    case 59: return &m.round_edges_radius;
    default: return nullptr;  // word 31 and anything past the block
    }
}

float* materialWord(Material& m, uint32_t word) {
    return const_cast<float*>(materialWord(static_cast<const Material&>(m), word));
}

std::array<float, kMaterialBlockWords> materialBlockWords(const Material& m) {
    std::array<float, kMaterialBlockWords> words{};
    writeMaterialBlock(m, [&](uint32_t i, float v) { words[i] = v; });
    return words;
}

void packMaterialBlock(const Material& m, void* out) {
    auto* bytes = static_cast<uint8_t*>(out);
    writeMaterialBlock(m, [&](uint32_t i, float v) { std::memcpy(bytes + 4 * i, &v, 4); });
}

void unpackMaterialBlock(Material& m, const void* words, uint32_t count) {
    const auto* bytes = static_cast<const uint8_t*>(words);
    uint32_t n = count < kMaterialBlockWords ? count : kMaterialBlockWords;
    for (uint32_t i = 0; i < n; ++i)
        if (float* field = materialWord(m, i)) std::memcpy(field, bytes + 4 * i, 4);
}

Material makeDefaultMaterial() {
    Material m;
    m.name = "quorin_default_grey";
    m.base_color = {0.18f, 0.18f, 0.18f};
    m.specular_roughness = 0.5f;
    return m;
}

void upgradeLegacyMaterial(Material& m) {
    // Old files meant "metalness > 0" as "has a specular layer".
    if (m.base_metalness > 0.0f || std::isnan(m.base_metalness)) {
        m.specular_weight = 1.0f;
        if (m.base_metalness >= 1.0f) m.base_weight = 1.0f;
    } else {
        m.specular_weight = 0.0f;
    }
    m.specular_color = {1.0f, 1.0f, 1.0f};
    m.transmission_weight = 0.0f;
    m.coat_weight = 0.0f;
    m.emission_luminance = 0.0f;
    m.geometry_opacity = 1.0f;
    m.geometry_thin_walled = 0.0f;
    m.bindings.clear();
}

}  // namespace quorin
