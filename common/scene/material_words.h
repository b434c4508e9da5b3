// The material parameter block's word table and the texture-binding flags: read by the scene
// reader and writer, packed by the path tracer's host code and read by its shaders, so it is
// written once for C++ and GLSL (see common/gpu_shared.h).
#ifndef QUORIN_MATERIAL_WORDS_H
#define QUORIN_MATERIAL_WORDS_H

#include "common/gpu_shared.h"

#ifdef __cplusplus
namespace quorin {
#endif

// Number of 32-bit words in the material parameter block.
QR_CONST(uint32_t, kMaterialBlockWords, 60u);
// Word index with no parameter: written as 0, ignored when read.
QR_CONST(uint32_t, kMaterialUnusedWord, 31u);

// Word index of each parameter; a colour takes three words from its first. Words 12, 13 and
// 35..58 are reserved. The C++ fields behind the words are listed in material_fields.h; the
// block code checks at compile time that they fill the block.
QR_CONST(uint32_t, kWordBaseWeight, 0u);
QR_CONST(uint32_t, kWordBaseColor, 1u);
QR_CONST(uint32_t, kWordBaseMetalness, 4u);
QR_CONST(uint32_t, kWordBaseDiffuseRoughness, 5u);
QR_CONST(uint32_t, kWordSpecularWeight, 6u);
QR_CONST(uint32_t, kWordSpecularColor, 7u);
QR_CONST(uint32_t, kWordSpecularRoughness, 10u);
QR_CONST(uint32_t, kWordSpecularIor, 11u);
QR_CONST(uint32_t, kWordTransmissionWeight, 14u);
QR_CONST(uint32_t, kWordTransmissionColor, 15u);
QR_CONST(uint32_t, kWordTransmissionDepth, 18u);
QR_CONST(uint32_t, kWordCoatWeight, 19u);
QR_CONST(uint32_t, kWordCoatColor, 20u);
QR_CONST(uint32_t, kWordCoatRoughness, 23u);
QR_CONST(uint32_t, kWordCoatIor, 24u);
QR_CONST(uint32_t, kWordEmissionLuminance, 25u);
QR_CONST(uint32_t, kWordEmissionColor, 26u);
QR_CONST(uint32_t, kWordGeometryOpacity, 29u);
QR_CONST(uint32_t, kWordGeometryThinWalled, 30u);
QR_CONST(uint32_t, kWordCoatDarkening, 32u);
QR_CONST(uint32_t, kWordGeometryNormal, 33u);
QR_CONST(uint32_t, kWordGeometryCoatNormal, 34u);
QR_CONST(uint32_t, kWordRoundEdgesRadius, 59u);

// Bits of a texture binding's flags.
QR_CONST(uint32_t, kBindingChannelMask, 3u);  // scalar source: 1 alpha, 2 red, 0 or 3 mean of rgb
QR_CONST(uint32_t, kBindingChannelAlpha, 1u);
QR_CONST(uint32_t, kBindingChannelRed, 2u);
QR_CONST(uint32_t, kBindingFlipGreen, 0x100u);  // normal maps: flip the green channel

#ifdef __cplusplus
}  // namespace quorin
#endif

#endif  // QUORIN_MATERIAL_WORDS_H
