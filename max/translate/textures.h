#pragma once

// Host maps as scene textures: the Bitmap map becomes a texture record (the render server
// decodes its file), the Normal Bump map a raw normal map; the colour space each is read in.

#include <cstdint>
#include <string>

#include "max/objects/material_params.h"
#include "max/translate/translation_context.h"
#include "sdk/maxsdk/bitmap_tex.h"

namespace quorin::max {

// The texture of `map` in slot `slotName` of `owner`, read as raw data when `raw`; 0 when
// nothing is bound (the slot keeps its parameter value).
uint64_t translateTexmap(TranslationContext& context, Mtl& owner, Texmap& map, const std::wstring& slotName, bool raw);

// Binds the normal map of a normal-map slot (the geometry's or the coat's): a Normal Bump
// map's normal map with its strength and green flip, or any other map as it is.
void translateNormalBump(TranslationContext& context, Mtl& owner, Texmap& map, const MaterialMapSlot& slot,
                         Material& material);

// The colour-space code (0 raw, 1 sRGB, 2 linear Rec.709, 3 ACEScg) of a Bitmap's file, with
// a description of how it was decided and, with an OCIO configuration, the OCIO colour space.
uint32_t textureColourSpace(TranslationContext& context, BitmapTex& map, const std::wstring& path, bool raw,
                            std::wstring& description, std::wstring& ocioName);

// The colour space the OCIO configuration's file rules give for the file; empty without an
// OCIO configuration file.
std::wstring ocioColourSpaceForFile(const RenderingColourSpace& colour, const std::wstring& path);

// Whether the file's pixels are linear light by its name: OpenEXR, Radiance HDR or PFM.
bool isLinearImageFile(const std::wstring& path);

// The class name of a host object (not localised); "?" when it gives none.
std::wstring classNameOf(Animatable& object);

}  // namespace quorin::max
