/*
 * Converts a material to and from its parameter block, and makes or upgrades whole materials.
 * materialWord is the single map from a word index to the field's memory, expanded from the shared
 * field list; packing reaches it through writeMaterialBlock and unpacking asks it word by word, so
 * both directions follow one layout.
 */
#include "common/scene/material_block.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace quorin {

static_assert(std::endian::native == std::endian::little, "the block is stored little-endian");

namespace {

// Every word of the block but the unused one belongs to exactly one field, a parameter's or a
// reserved one.
constexpr bool fieldsCoverTheBlock() {
    // Counts the fields that claim each word: had base_color started at word 0, word 0 would count
    // 2 and word 3 none, and either fails the check.
    std::array<int, kMaterialBlockWords> owners{};
    bool inside = true;
    const auto own = [&](uint32_t first, uint32_t count) {
        for (uint32_t w = first; w < first + count; ++w) {
            if (w < kMaterialBlockWords) ++owners[w];
            else inside = false;
        }
    };
#define QR_OWN_FIELD(Type, field, word, ...) own(word, kMaterialWordsOf<Type>);
#define QR_OWN_RESERVED(word, value) own(word, 1);
    QUORIN_MATERIAL_FIELDS(QR_OWN_FIELD, QR_OWN_RESERVED)
#undef QR_OWN_FIELD
#undef QR_OWN_RESERVED
    for (uint32_t w = 0; w < kMaterialBlockWords; ++w)
        if (owners[w] != (w == kMaterialUnusedWord ? 0 : 1)) return false;
    return inside;
}
static_assert(fieldsCoverTheBlock(), "each block word but the unused one has exactly one field");

const float* wordOf(const float& field, uint32_t) { return &field; }
const float* wordOf(const Rgb& field, uint32_t i) { return &field[i]; }

}  // namespace

// For word 9, specular_color with first word 7 gives 9 - 7 = 2, below 3, so its third component is
// returned. The pointer leads into `m` itself.
const float* materialWord(const Material& m, uint32_t word) {
    // `word - first` wraps round for words before the field, so one comparison tests the range.
#define QR_FIELD_WORD(Type, field, first, ...) \
    if (word - (first) < kMaterialWordsOf<Type>) return wordOf(m.field, word - (first));
#define QR_RESERVED_WORD(first, value) \
    if (word == (first)) return &m.reserved##first;
    QUORIN_MATERIAL_FIELDS(QR_FIELD_WORD, QR_RESERVED_WORD)
#undef QR_FIELD_WORD
#undef QR_RESERVED_WORD
    return nullptr;  // the unused word and anything past the block
}

float* materialWord(Material& m, uint32_t word) {
    // The cast to const picks the other overload; without it this function would call itself
    // forever.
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
    // A count of 32 ends at word 31, which has no field, so coat_darkening at word 32 keeps its
    // value.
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
        // NaN reaches this line but fails the comparison, so like 0.5 it leaves base_weight alone.
        if (m.base_metalness >= 1.0f) m.base_weight = 1.0f;
    } else {
        m.specular_weight = 0.0f;
    }
    // Overwrites whatever was read for these, so a current material passed here would lose its
    // coat, emission and texture bindings.
    m.specular_color = {1.0f, 1.0f, 1.0f};
    m.transmission_weight = 0.0f;
    m.coat_weight = 0.0f;
    m.emission_luminance = 0.0f;
    m.geometry_opacity = 1.0f;
    m.geometry_thin_walled = 0.0f;
    m.bindings.clear();
}

}  // namespace quorin
