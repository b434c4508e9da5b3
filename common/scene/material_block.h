#pragma once

// The material parameter block: 60 little-endian 32-bit words (240 bytes), the same in the
// scene file and in the GPU upload. Stored blocks may be shorter; missing trailing words keep
// the material's current values, so older files stay readable as parameters are added.

#include <array>
#include <cstdint>

#include "common/scene/scene.h"

namespace quorin {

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
