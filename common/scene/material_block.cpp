#include "common/scene/material_block.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace quorin {

static_assert(std::endian::native == std::endian::little, "the block is stored little-endian");

const float* materialWord(const Material& m, uint32_t word) {
    switch (word) {
    case kWordBaseWeight: return &m.base_weight;
    case kWordBaseColor: case kWordBaseColor + 1: case kWordBaseColor + 2:
        return &m.base_color[word - kWordBaseColor];
    case kWordBaseMetalness: return &m.base_metalness;
    case kWordBaseDiffuseRoughness: return &m.base_diffuse_roughness;
    case kWordSpecularWeight: return &m.specular_weight;
    case kWordSpecularColor: case kWordSpecularColor + 1: case kWordSpecularColor + 2:
        return &m.specular_color[word - kWordSpecularColor];
    case kWordSpecularRoughness: return &m.specular_roughness;
    case kWordSpecularIor: return &m.specular_ior;
    case kWordReserved12: return &m.reserved12;
    case kWordReserved13: return &m.reserved13;
    case kWordTransmissionWeight: return &m.transmission_weight;
    case kWordTransmissionColor: case kWordTransmissionColor + 1: case kWordTransmissionColor + 2:
        return &m.transmission_color[word - kWordTransmissionColor];
    case kWordTransmissionDepth: return &m.transmission_depth;
    case kWordCoatWeight: return &m.coat_weight;
    case kWordCoatColor: case kWordCoatColor + 1: case kWordCoatColor + 2:
        return &m.coat_color[word - kWordCoatColor];
    case kWordCoatRoughness: return &m.coat_roughness;
    case kWordCoatIor: return &m.coat_ior;
    case kWordEmissionLuminance: return &m.emission_luminance;
    case kWordEmissionColor: case kWordEmissionColor + 1: case kWordEmissionColor + 2:
        return &m.emission_color[word - kWordEmissionColor];
    case kWordGeometryOpacity: return &m.geometry_opacity;
    case kWordGeometryThinWalled: return &m.geometry_thin_walled;
    case kWordCoatDarkening: return &m.coat_darkening;
    case kWordGeometryNormal: return &m.geometry_normal_strength;
    case kWordGeometryCoatNormal: return &m.geometry_coat_normal_strength;
    case kWordReserved35: return &m.reserved35;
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
    case kWordRoundEdgesRadius: return &m.round_edges_radius;
    default: return nullptr;  // the unused word and anything past the block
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
