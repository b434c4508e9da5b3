#pragma once

// The material parameter block: 60 little-endian 32-bit words (240 bytes), the same in the
// scene file and in the GPU upload. Stored blocks may be shorter; missing trailing words keep
// the material's current values, so older files stay readable as parameters are added.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "common/scene/scene.h"

namespace quorin {

// Block words a field of type T takes: 1 for a float, 3 for an Rgb.
template <class T>
inline constexpr uint32_t kMaterialWordsOf = sizeof(T) / sizeof(float);

// A parameter of the block as data, for code that walks the parameters rather than naming them.
struct MaterialField {
    const char* name;
    uint32_t word;                  // its first block word
    uint32_t words;                 // 1 for a float, 3 for a colour
    std::array<float, 3> fallback;  // its default (a float uses the first)
};

#define QR_MATERIAL_FIELD_ROW(Type, field, word, ...) \
    MaterialField{#field, word, kMaterialWordsOf<Type>, {__VA_ARGS__}},
#define QR_MATERIAL_NO_ROW(word, value)
// The parameters in block order (the reserved words are not parameters).
inline constexpr MaterialField kMaterialFields[] = {QUORIN_MATERIAL_FIELDS(QR_MATERIAL_FIELD_ROW, QR_MATERIAL_NO_ROW)};
#undef QR_MATERIAL_FIELD_ROW
#undef QR_MATERIAL_NO_ROW

// The index in kMaterialFields of the parameter whose words start at `word`, or -1. Compile-time
// checks use the index: GCC's null-pointer sanitizer makes a comparison of a table entry's address
// with null no constant expression.
constexpr int materialFieldIndex(uint32_t word) {
    for (size_t i = 0; i < std::size(kMaterialFields); ++i)
        if (kMaterialFields[i].word == word) return int(i);
    return -1;
}

// The parameter whose words start at `word`, or null.
constexpr const MaterialField* materialField(uint32_t word) {
    const int i = materialFieldIndex(word);
    return i < 0 ? nullptr : &kMaterialFields[i];
}

// The first words of the colour parameters (RGB triples of input colours).
inline constexpr auto kMaterialColourWords = [] {
    std::array<uint32_t, std::ranges::count(kMaterialFields, 3u, &MaterialField::words)> words{};
    size_t n = 0;
    for (const MaterialField& f : kMaterialFields)
        if (f.words == 3) words[n++] = f.word;
    return words;
}();

// The field behind block word `word`, or null for word 31 and indices of 60 or more.
float* materialWord(Material& m, uint32_t word);
const float* materialWord(const Material& m, uint32_t word);

// Hands words 0..59 in order to `write(index, value)` (0 for word 31).
template <class WordWriter>
void writeMaterialBlock(const Material& m, WordWriter&& write) {
    for (uint32_t i = 0; i < kMaterialBlockWords; ++i) {
        const float* field = materialWord(m, i);
        write(i, field ? *field : 0.0f);
    }
}

// The block as 60 floats.
std::array<float, kMaterialBlockWords> materialBlockWords(const Material& m);

// Fills kMaterialBlockBytes at `out`.
void packMaterialBlock(const Material& m, void* out);

// Sets the parameter of each word i < count (word 31 ignored, words past 60 not looked at);
// later parameters keep the values `m` already had.
void unpackMaterialBlock(Material& m, const void* words, uint32_t count);

// The grey fallback for objects without a usable material: "quorin_default_grey", id 0.
Material makeDefaultMaterial();

// Maps a material read from a file of minor version below 3 to today's meaning.
void upgradeLegacyMaterial(Material& m);

}  // namespace quorin
